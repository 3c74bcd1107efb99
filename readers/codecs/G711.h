#pragma once

// ITU-T G.711 expansion of one 8-bit code to a linear 16-bit sample.
// The results are the 14-bit (mu-law) and 13-bit (A-law) linear values of
// the recommendation's tables, scaled by 4 and 8 so they fill 16 bits
// (mu-law -32124..32124, A-law -32256..32256).

#include <cstdint>

int16_t G711MuLawExpand(uint8_t code);
int16_t G711ALawExpand(uint8_t code);

// Whole-alphabet tables built from the same expansions, for block decoders
// that expand many bytes per call (index = the code byte).
const int16_t* G711MuLawTable();
const int16_t* G711ALawTable();
