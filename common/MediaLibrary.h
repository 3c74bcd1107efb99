#pragma once

// Start-up of the media library for the program and transonia-cli.

// Silences the library's own log. Its lines ("[mp3 @ 0x...] ...") would reach
// the terminal behind the program's back; readers and writers show no
// messages, and what goes wrong reaches the user as a status text.
void StartMediaLibrary();
