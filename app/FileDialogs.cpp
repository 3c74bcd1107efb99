#include "app/FileDialogs.h"

#include <QFileDialog>

namespace {
FileDialogHooks& Hooks()
{
    static FileDialogHooks hooks;
    return hooks;
}
} // namespace

void SetFileDialogHooks(FileDialogHooks hooks)
{
    Hooks() = std::move(hooks);
}

QStringList OpenFileFilters()
{
    return {
        "All Files (*.*)",
        "3GPP Files (*.3gp;*.3gpp)",
        "3GPP2 Files (*.3g2;*.3gp2)",
        "Adobe Flash Files (*.swf)",
        "Advanced Audio Coding (*.aac)",
        "AIFF Files (*.aiff;*.aif;*.aifc;*.afc)",
        "AMR Files (*.amr;*.awb)",
        "AU Files (*.au;*.snd)",
        "AVI Files (*.avi)",
        "CD Audio (*.cda)",
        "Creative Voice Files (*.voc)",
        "CRI ADX Files (*.adx)",
        "Dolby Digital AC-3 (*.ac3)",
        "DTS Files (*.dts)",
        "DV Video Files (*.dv;*.dif)",
        "DVD Video Files (*.vob;*.dvd)",
        "Electronic Arts CDATA Files (*.cdata)",
        "Flash Video Files (*.flv)",
        "Free Lossless Audio Codec (*.flac;*.fla)",
        "H.264/MPEG4 AVC Video (*.m2ts;*.mts)",
        "Matroska Files (*.mkv;*.mka)",
        "Microsoft Digital Video Recording (*.dvr-ms)",
        "MIDI Files (*.midi;*.mid;*.rmi;*.kar)",
        "MJPEG Video Files (*.mjpg;*.mjpeg)",
        "MMF Files (*.mmf)",
        "MOD Musics (*.mod;*.xm;*.it;*.s3m;*.mtm;*.umx;*.mo3)",
        "Monkey's Audio (*.ape;*.mac)",
        "MP3 Files (*.mp3)",
        "MPEG Audio Files (*.mpa;*.mpga;*.m2a)",
        "MPEG Video Files (*.mpg;*.mpe;*.mpeg;*.m1v;*.mp2;*.m2v;*.mp1;*.mlv)",
        "MPEG-4 Audio Files (*.m4a;*.m4b;*.mp4)",
        "MPEG4 TS HD Video (*.ts)",
        "MPEG-4 Video Files (*.mp4;*.m4v;*.mpv;*.psp)",
        "Musepack (*.mpc;*.mp+;*.mpp)",
        "Nullsoft Audio/Video Files (*.nsv;*.nsa)",
        "NUT Files (*.nut)",
        "OGG Files (*.ogg;*.oga;*.ogm;*.ogv;*.ogx)",
        "QuickTime Files (*.mov;*.qt)",
        "Raw h261 Files (*.h261)",
        "Raw h263 Files (*.h263)",
        "Raw h264 Video Files (*.h264;*.264)",
        "Real Audio Files (*.ra;*.ram)",
        "Real Media Files (*.rm;*.rmvb)",
        "Speex (*.spx)",
        "The True Audio (*.tta)",
        "VCD Video Files (*.dat)",
        "WAV Files (*.wav;*.wave)",
        "WavPack (*.wv)",
        "Windows Media Files (*.wma;*.asf;*.wmv;*.wm;*.wmd;*.xwmv)",
        "YUV Video Files (*.yuv)",
    };
}

std::vector<std::string> ChooseFilesToAdd(QWidget* owner)
{
    if (Hooks().openFiles)
        return Hooks().openFiles();
    // Qt's own dialog: its file model compares patterns without regard to
    // case, so "*.mp3" also shows "SONG.MP3". Qt separates patterns by
    // spaces or ";", so the rows are used exactly as written.
    QFileDialog dialog(owner);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setOption(QFileDialog::ReadOnly, false);
    dialog.setNameFilters(OpenFileFilters());
    dialog.selectNameFilter(OpenFileFilters().front());
    std::vector<std::string> paths;
    if (dialog.exec() != QDialog::Accepted)
        return paths;
    for (const QString& file : dialog.selectedFiles())
        paths.push_back(file.toStdString());
    return paths;
}

std::string BrowseForFolder(QWidget* owner, const std::string& prompt, const std::string& initialFolder)
{
    std::string initial = initialFolder;
    while (initial.size() > 1 && initial.back() == '/')
        initial.pop_back();
    std::string folder;
    if (Hooks().folder) {
        folder = Hooks().folder(prompt, initial);
    } else {
        folder = QFileDialog::getExistingDirectory(owner, QString::fromStdString(prompt),
                                                   QString::fromStdString(initial))
                     .toStdString();
    }
    if (folder.empty())
        return {};
    if (folder.back() != '/')
        folder += '/';
    return folder;
}

std::string ChooseSaveTarget(QWidget* owner, const std::string& extension)
{
    if (Hooks().save)
        return Hooks().save(extension);
    const QString ext = QString::fromStdString(extension);
    QFileDialog dialog(owner);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(QString("%1 File (*.%2)").arg(ext.toUpper(), ext));
    dialog.setDefaultSuffix(ext);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().front().toStdString();
}
