/*
 * Runs the program's file dialogs: Add Files, the folder pickers and the merge run's save dialog.
 * Each one goes through RunFileDialog. That function first hands the dialog filters rewritten for
 * desktop dialogs. Once the dialog is open, if Qt shows its own widget, it puts the plain filters
 * back and resizes the window. ChooseFilesToAdd, BrowseForFolder and ChooseSaveTarget first check
 * the matching hook set by SetFileDialogHooks and show nothing while that hook is set. All of them
 * share one function-local hooks object.
 */
#include "app/FileDialogs.h"

#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>
#include <QTreeView>

#include <algorithm>
#include <filesystem>

namespace {
// Replaced as a whole by SetFileDialogHooks; an empty member means that dialog is really shown.
FileDialogHooks& Hooks()
{
    static FileDialogHooks hooks;
    return hooks;
}

// Qt's own dialog opens at about 620 x 420, where its columns cut the names.
constexpr int kOwnDialogWidth = 960;
constexpr int kOwnDialogHeight = 640;
} // namespace

// Example: "MP3 Files (*.mp3)" gives "MP3 Files (*.mp3 *.MP3)", and "All Files (*.*)" gives "All
// Files (*)". A row that does not end in a parenthesised pattern list is passed through unchanged.
QStringList DesktopDialogFilters(const QStringList& filters)
{
    // Group 1 is everything before the final "(...)", and group 2 is the pattern list inside it,
    // which may hold no parentheses.
    static const QRegularExpression row(QStringLiteral(R"(^(.*)\(([^()]*)\)\s*$)"));
    QStringList out;
    for (const QString& filter : filters) {
        const QRegularExpressionMatch m = row.match(filter);
        if (!m.hasMatch()) {
            out << filter;
            continue;
        }
        QStringList patterns;
        // Splits on runs of semicolons or whitespace and drops empty parts, so "*.3gp;*.3gpp" and
        // "*.3gp *.3gpp" both give two patterns.
        for (const QString& pattern : m.captured(2).split(QRegularExpression(QStringLiteral("[;\\s]+")),
                                                            Qt::SkipEmptyParts)) {
            if (pattern == QLatin1String("*.*")) {
                patterns << QStringLiteral("*");
                continue;
            }
            patterns << pattern;
            // The upper-case copy is added only when it differs, so "*" is not doubled; "*.dvr-ms"
            // adds "*.DVR-MS".
            if (pattern.toUpper() != pattern)
                patterns << pattern.toUpper();
        }
        out << m.captured(1).trimmed() + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    return out;
}

void FitOwnFileDialog(QFileDialog& dialog)
{
    // Example: on a 1024x600 available area, 90% is about 922x540, so the dialog becomes 922x540
    // instead of 960x640. It is then never smaller than the dialog's minimum size hint.
    QSize size(kOwnDialogWidth, kOwnDialogHeight);
    const QWidget* owner = dialog.parentWidget();
    // With neither an owner screen nor a primary screen, the fixed size is used as it is.
    QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
    if (screen)
        size = size.boundedTo(screen->availableGeometry().size() * 0.9);
    dialog.resize(size.expandedTo(dialog.minimumSizeHint()));
    dialog.setViewMode(QFileDialog::Detail);
    // The name takes the room left by size, type and date.
    if (auto* tree = dialog.findChild<QTreeView*>(QStringLiteral("treeView"))) {
        // When no view of that object name is found, the columns keep Qt's own sizing.
        QHeaderView* header = tree->header();
        header->setStretchLastSection(false);
        header->setSectionResizeMode(QHeaderView::ResizeToContents);
        header->setSectionResizeMode(0, QHeaderView::Stretch);
    }
    // Centred on the owner only while the owner is visible; otherwise Qt's placement stays.
    if (owner && owner->isVisible())
        dialog.move(owner->frameGeometry().center() - dialog.rect().center());
}

bool RunFileDialog(QFileDialog& dialog, const QStringList& filters)
{
    // The desktop's dialog gets the filters as it reads them. Whether it
    // takes the dialog is known once it is open: Qt then keeps its own
    // window off the screen.
    if (!filters.isEmpty()) {
        dialog.setNameFilters(DesktopDialogFilters(filters));
        // DesktopDialogFilters keeps the count and order of the rows, so the first rewritten row
        // stands for filters.front().
        dialog.selectNameFilter(dialog.nameFilters().front());
    }
    // open() returns at once, unlike exec(), so the check below can see whether Qt's own window is
    // in use.
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.open();
    if (!dialog.testAttribute(Qt::WA_DontShowOnScreen)) {
        // Qt's own dialog matches without regard to case and reads ";".
        if (!filters.isEmpty()) {
            dialog.setNameFilters(filters);
            dialog.selectNameFilter(filters.front());
        }
        FitOwnFileDialog(dialog);
    }
    // A local event loop waits for finished. If the dialog is no longer visible, the loop is
    // skipped and result() is read as it stands.
    if (dialog.isVisible()) {
        QEventLoop loop;
        QObject::connect(&dialog, &QDialog::finished, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::DialogExec);
    }
    return dialog.result() == QDialog::Accepted;
}

std::string AddFilesStartFolder(const std::string& remembered)
{
    // The error_code form makes an unreadable path count as "not a folder" instead of throwing.
    std::error_code ec;
    if (!remembered.empty() && std::filesystem::is_directory(remembered, ec))
        return remembered;
    const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    if (!music.isEmpty() && QDir(music).exists())
        return music.toStdString();
    return QDir::homePath().toStdString();
}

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

std::vector<std::string> ChooseFilesToAdd(QWidget* owner, std::string& folder)
{
    // A hook answers directly and leaves folder untouched.
    if (Hooks().openFiles)
        return Hooks().openFiles();
    // Qt's own dialog compares patterns without regard to case, so "*.mp3"
    // also shows "SONG.MP3"; the desktop's get both spellings.
    QFileDialog dialog(owner);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setOption(QFileDialog::ReadOnly, false);
    dialog.setDirectory(QString::fromStdString(AddFilesStartFolder(folder)));
    std::vector<std::string> paths;
    if (!RunFileDialog(dialog, OpenFileFilters()))
        return paths;
    for (const QString& file : dialog.selectedFiles())
        paths.push_back(file.toStdString());
    // folder becomes the parent of the first chosen file, e.g. "/music/a/x.mp3" gives "/music/a".
    // On cancel it stays as it was.
    if (!paths.empty())
        folder = std::filesystem::path(paths.front()).parent_path().string();
    return paths;
}

std::string PickFolder(QWidget* owner, const std::string& prompt, const std::string& start)
{
    QFileDialog dialog(owner, QString::fromStdString(prompt), QString::fromStdString(start));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    // Returns "" when the dialog is cancelled or accepted with nothing selected.
    if (!RunFileDialog(dialog, {}) || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().front().toStdString();
}

std::string BrowseForFolder(QWidget* owner, const std::string& prompt, const std::string& initialFolder)
{
    std::string initial = initialFolder;
    // Trailing slashes are stripped except for a lone "/": "/music//" becomes "/music" and "/"
    // stays.
    while (initial.size() > 1 && initial.back() == '/')
        initial.pop_back();
    std::string folder;
    if (Hooks().folder) {
        folder = Hooks().folder(prompt, initial);
    } else {
        folder = PickFolder(owner, prompt, initial);
    }
    if (folder.empty())
        return {};
    // Hook and dialog answers are normalised alike: "/music" becomes "/music/", and "/" stays "/".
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
    dialog.setDefaultSuffix(ext);
    // Example: ext "mp3" gives "MP3 File (*.mp3)", which the desktop dialog receives as "MP3 File
    // (*.mp3 *.MP3)". The default suffix is added when the typed name has none.
    if (!RunFileDialog(dialog, {QString("%1 File (*.%2)").arg(ext.toUpper(), ext)}) ||
        dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().front().toStdString();
}
