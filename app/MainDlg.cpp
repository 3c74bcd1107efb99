/*
 * Builds and runs the program's frameless main window: a painted background, a left panel of
 * command buttons and the output format box, three small title buttons and the file list. Every
 * button, shortcut and menu item passes a numeric command id to OnCommand, which does nothing
 * while m_busy is set by EnableMainWindow during a run or an add. The window is also the engine's
 * host, called back to insert rows, set status and loudness texts, open progress windows and pump
 * events. Run shows the window and runs a local loop until closeEvent calls done; the destructor
 * then saves the geometry and the output format.
 */
#include "app/MainDlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QResizeEvent>
#include <QShowEvent>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QToolButton>
#include <QTimer>

#include <QPointer>

#include <algorithm>
#include <cmath>
#include <functional>
#include <type_traits>
#include <filesystem>

#include "app/AboutDlg.h"
#include "app/AppStyle.h"
#include "app/AppConfig.h"
#include "app/FileDialogs.h"
#include "app/WindowDrag.h"
#include "app/FileListCtrl.h"
#include "app/FormatBox.h"
#include "app/HelpWindow.h"
#include "app/HyperLink.h"
#include "app/OptSheet.h"
#include "app/ProgressDlg.h"
#include "app/QtDesktop.h"
#include "app/Shell.h"
#include "engine/Engine.h"
#include "engine/FileEntry.h"
#include "settings/Settings.h"
#include "settings/qt/IniSettingsStore.h"
#include "writers/OutputCatalogue.h"

namespace {
// The design's size, which is both the window's minimum and the smallest size RememberGeometry
// will store.
constexpr int kWidth = 699;
constexpr int kHeight = 538;
// The title band across the top: dragging it moves the window, a double
// click maximises and restores it.
constexpr int kTitleHeight = 56;
// The left panel at its narrowest, and the buttons in it.
constexpr int kPanelWidth = 130;
// The smallest size of the panel buttons; LayoutControls widens them to fit their labels.
constexpr int kButtonWidth = 107;
constexpr int kButtonHeight = 27;
constexpr int kToolTipDelayMs = 300;

// The desktop icon of a menu command (none where the theme has none).
QIcon MenuIcon(int id)
{
    switch (id) {
    case kCmdPlaySource:
    case kCmdPlayDestination: return ThemeIcon("media-playback-start");
    case kCmdConvertSelected:
    case kCmdConvertAll: return ThemeIcon("system-run");
    case kCmdConvertSelectedToOne:
    case kCmdConvertAllToOne: return ThemeIcon("document-save");
    case kCmdMeasureLoudness: return ThemeIcon("audio-volume-high");
    case kCmdBrowseSource:
    case kCmdBrowseDestination: return ThemeIcon("folder-open");
    case kCmdAddFiles: return ThemeIcon("document-open");
    case kCmdAddFolder: return ThemeIcon("folder-new");
    case kCmdRemove: return ThemeIcon("list-remove");
    case kCmdRemoveAll: return ThemeIcon("edit-clear");
    case kCmdHelpTopics: return ThemeIcon("help-contents");
    case kCmdTellAFriend: return ThemeIcon("mail-send");
    case kCmdFeedback: return ThemeIcon("mail-message-new");
    case kCmdHomepage: return ThemeIcon("go-home");
    case kCmdCheckVersion: return ThemeIcon("system-software-update");
    case kCmdAbout: return ThemeIcon("help-about");
    default: return {};
    }
}

// The engine's view of a progress window. The window may be gone (closed by
// the user's Cancel and deleted) while the engine still holds the adapter, so
// every call checks first.
template <typename Interface, typename Dlg>
class CQtProgressAdapter : public Interface {
public:
    explicit CQtProgressAdapter(Dlg* dlg) : m_dlg(dlg) {}
    // Dropping the adapter closes its window, so the engine ends a progress window just by
    // releasing the adapter.
    ~CQtProgressAdapter() override { Close(); }
    // A deleted dialog counts as not cancelled, because QPointer reads null once the dialog is
    // destroyed.
    bool Cancelled() override { return m_dlg && m_dlg->IsCancelled(); }
    void Close() override
    {
        if (m_dlg)
            m_dlg->Close();
        // Cleared, so a second Close (the one from the destructor) does nothing.
        m_dlg = nullptr;
    }

protected:
    using BarOf = QProgressBar* (Dlg::*)() const;
    // The setter and the bar accessor arrive as member pointers, so both window kinds share one
    // null check per call.
    void Text(void (Dlg::*set)(const QString&), const std::string& text)
    {
        if (m_dlg)
            (m_dlg->*set)(QString::fromStdString(text));
    }
    void Range(BarOf bar, int32_t low, int32_t high)
    {
        if (m_dlg)
            (m_dlg->*bar)()->setRange(low, high);
    }
    void Pos(BarOf bar, int32_t pos)
    {
        if (m_dlg)
            (m_dlg->*bar)()->setValue(pos);
    }
    void Step(BarOf bar)
    {
        if (m_dlg)
            StepBar((m_dlg->*bar)(), m_step);
    }

    QPointer<Dlg> m_dlg;
    // One step value per adapter: the two-bar window steps only its overall bar.
    int m_step = 10;
};

class CQtProgressWindow : public CQtProgressAdapter<IProgressWindow, CProgressDlg> {
public:
    using CQtProgressAdapter::CQtProgressAdapter;
    void SetStatus(const std::string& text) override { Text(&CProgressDlg::SetStatus, text); }
    void SetRange(int32_t low, int32_t high) override { Range(&CProgressDlg::Bar, low, high); }
    void SetPos(int32_t pos) override { Pos(&CProgressDlg::Bar, pos); }
    void SetStep(int32_t step) override { m_step = step; }
    void StepIt() override { Step(&CProgressDlg::Bar); }
};

class CQtProgress2Window : public CQtProgressAdapter<IProgress2Window, CProgress2Dlg> {
public:
    using CQtProgressAdapter::CQtProgressAdapter;
    void SetFileText(const std::string& text) override { Text(&CProgress2Dlg::SetFileStatus, text); }
    void SetFileRange(int32_t low, int32_t high) override { Range(&CProgress2Dlg::FileBar, low, high); }
    void SetFilePos(int32_t pos) override { Pos(&CProgress2Dlg::FileBar, pos); }
    // Reports 0 once the dialog is gone.
    int32_t FileBarWidth() override { return m_dlg ? m_dlg->FileBar()->width() : 0; }
    void SetOverallText(const std::string& text) override { Text(&CProgress2Dlg::SetTotalStatus, text); }
    void SetOverallRange(int32_t low, int32_t high) override { Range(&CProgress2Dlg::TotalBar, low, high); }
    void SetOverallStep(int32_t step) override { m_step = step; }
    void SetOverallPos(int32_t pos) override { Pos(&CProgress2Dlg::TotalBar, pos); }
    void StepOverall() override { Step(&CProgress2Dlg::TotalBar); }
};

// A catalogue row, whether the catalogue holds rows or pointers to them.
template <typename T>
const OutputFormatEntry& RowOf(const T& item)
{
    // Chosen at compile time: for a catalogue of pointers the row is dereferenced, otherwise it is
    // returned by reference.
    if constexpr (std::is_pointer_v<T>)
        return *item;
    else
        return item;
}

CMainDlg::OptionsHandler& OptionsSlot()
{
    // One handler shared by every main window, empty until SetOptionsHandler installs one; while
    // it is empty, OnCommand falls back to ShowOptions.
    static CMainDlg::OptionsHandler handler = nullptr;
    return handler;
}

// Used only when the desktop theme has no program icon: a blue rounded square with a gold wave,
// drawn into a 64-pixel pixmap.
QIcon DrawnAppIcon()
{
    QPixmap pix(64, 64);
    pix.fill(Qt::transparent);
    QPainter p(&pix);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 64, 64);
    g.setColorAt(0, QColor(38, 120, 200));
    g.setColorAt(1, QColor(20, 50, 110));
    p.setBrush(g);
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(2, 2, 60, 60), 14, 14);
    QPainterPath wave;
    wave.moveTo(10, 32);
    // One sine period over the 44 pixels from x 10 to x 54, damped as it goes. At x 54 the swing
    // is 14 × e^(−44/60), about 6.7 pixels.
    for (int x = 10; x <= 54; ++x)
        wave.lineTo(x, 32 - 14 * std::sin((x - 10) / 44.0 * 2 * M_PI) * std::exp(-(x - 10) / 60.0));
    p.setPen(QPen(QColor(255, 210, 90), 4, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawPath(wave);
    return QIcon(pix);
}
} // namespace

void CMainDlg::SetOptionsHandler(OptionsHandler handler)
{
    // Stored in the shared slot, so it applies to windows already open as well as to later ones.
    OptionsSlot() = handler;
}

// Built once per window size and panel width and cached in m_background; paintEvent only copies
// it.
QPixmap CMainDlg::MakeBackground(const QSize& size, int panelWidth)
{
    QPixmap pix(size);
    QPainter p(&pix);
    p.setRenderHint(QPainter::Antialiasing);
    const int w = size.width(), h = size.height();
    QLinearGradient back(0, 0, 0, h);
    back.setColorAt(0, QColor(28, 58, 104));
    back.setColorAt(1, QColor(14, 30, 58));
    p.fillRect(pix.rect(), back);
    // The left panel behind the command buttons.
    QLinearGradient panel(0, 0, panelWidth, 0);
    panel.setColorAt(0, QColor(46, 88, 150));
    panel.setColorAt(1, QColor(34, 68, 122));
    // The panel starts under the title band and runs to the bottom edge.
    p.fillRect(QRect(0, kTitleHeight, panelWidth, h - kTitleHeight), panel);
    // A sound wave across the title band.
    for (int layer = 0; layer < 3; ++layer) {
        QPainterPath wave;
        // Three layers, each smaller, shifted and fainter than the last: amplitudes 9, 6.5 and 4,
        // pen alpha 110, 80 and 50.
        const double amp = 9 - layer * 2.5, phase = layer * 0.9;
        wave.moveTo(300, 30);
        // The second sine is an envelope that is 0 at x 300, peaks at x 430 and is 0 again at x
        // 560. Past 560 it changes sign, so on a wide window the wave continues mirrored up to 90
        // pixels from the right edge.
        for (int x = 300; x <= w - 90; x += 2)
            wave.lineTo(x, 30 + amp * std::sin((x - 300) / 23.0 + phase) * std::sin((x - 300) / 260.0 * M_PI));
        p.setPen(QPen(QColor(120, 180, 255, 110 - layer * 30), 2));
        p.drawPath(wave);
    }
    p.setPen(QColor(255, 255, 255));
    QFont title = QApplication::font();
    title.setPointSize(19);
    title.setBold(true);
    p.setFont(title);
    p.drawText(QRect(14, 8, 300, 34), Qt::AlignLeft | Qt::AlignVCenter, AppConfig::kAppName);
    QFont sub = QApplication::font();
    sub.setPointSize(9);
    p.setFont(sub);
    p.setPen(QColor(190, 210, 240));
    p.drawText(QRect(16, 38, 400, 16), Qt::AlignLeft | Qt::AlignVCenter,
               "Batch audio converter: add files, pick a format, press Convert");
    p.setPen(QPen(QColor(90, 140, 210), 1));
    p.drawLine(0, kTitleHeight, w, kTitleHeight);
    // A light plate under the homepage link, so the link colours read well.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(236, 242, 250));
    // Placed from the panel width and the bottom edge so it lies under the link, which
    // LayoutControls puts 11 pixels above the bottom.
    p.drawRoundedRect(QRectF(5, h - 35, panelWidth - 6, 28), 5, 5);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(8, 18, 36), 1));
    // A one-pixel dark border stands in for the missing window frame.
    p.drawRect(0, 0, w - 1, h - 1);
    return pix;
}

CMainDlg::CMainDlg(ISettingsStore* store, QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint)
{
    // With no store given, the window makes and owns an INI store; a store passed in stays the
    // caller's.
    if (!store) {
        m_ownStore = std::make_unique<CIniSettingsStore>();
        store = m_ownStore.get();
    }
    m_store = store;
    // The engine is built before InitWindow, which loads the settings through it.
    m_engine = std::make_unique<CEngine>(*this, *m_store);
    InitWindow();
    // The window has no frame: it is moved by dragging its background,
    // resized by dragging its edges, maximised by a double click on its title.
    new CWindowDrag(this, true, kTitleHeight);
}

CMainDlg::~CMainDlg()
{
    // The help window has no parent, so it would outlive this window unless it is closed here.
    if (QWidget* help = FindHelpWindow())
        help->close();
    // Rows go before the engine's entries, the same order Remove and RemoveAll keep; the geometry
    // and output format are saved last.
    m_list->clear();
    m_engine->RemoveAll();
    RememberGeometry();
    m_engine->SaveSettings(kSaveOutputFormat);
}

void CMainDlg::RememberGeometry()
{
    Settings& settings = m_engine->GetSettings();
    const bool maximised = isMaximized() || (windowState() & Qt::WindowMaximized);
    // A maximised window keeps the size it had before.
    const QSize normal = maximised ? normalGeometry().size() : size();
    // A smaller size is not stored, so the last size that was at least the design's is kept.
    if (normal.width() >= kWidth && normal.height() >= kHeight) {
        settings.WindowWidth = normal.width();
        settings.WindowHeight = normal.height();
    }
    settings.WindowMaximized = maximised ? 1 : 0;
}

int CMainDlg::Run()
{
    // Not modal: the help window is a top-level window of its own and must
    // take input (scrolling, links, its close button) beside this one.
    setWindowModality(Qt::NonModal);
    // Opens maximised if it was closed that way; RememberGeometry writes the flag.
    if (m_engine->GetSettings().WindowMaximized)
        showMaximized();
    else
        show();
    QEventLoop loop;
    connect(this, &QDialog::finished, &loop, &QEventLoop::quit);
    // The loop runs only while the window is visible; closeEvent's done emits finished, which
    // quits it.
    if (isVisible())
        loop.exec(QEventLoop::DialogExec);
    return result();
}

void CMainDlg::InitWindow()
{
    // The style, palette and icons every window of the program shares.
    ApplyAppLook();
    // Done before the settings are read, whenever the engine reports no sound font loaded.
    if (m_engine->SoundFontLoaded == 0)
        m_engine->InstallSoundFont();
    m_engine->LoadSettings();
    // A settings file with lines that could not be read (or none that could)
    // is told once; the store has kept what it could and a copy of the file.
    if (const std::string notice = m_store->LoadNotice(); !notice.empty())
        ShowMessage(notice, MessageIcon::Exclamation);

    setWindowTitle(AppConfig::kAppName);
    // An icon set elsewhere is kept; otherwise the theme's program icon is used, and failing that
    // the drawn one.
    if (QApplication::windowIcon().isNull())
        QApplication::setWindowIcon(QIcon::fromTheme("transonia", DrawnAppIcon()));
    setWindowIcon(QApplication::windowIcon());
    // The design's size is the smallest; the window opens at the size it
    // had last, within the screen, centred.
    setMinimumSize(kWidth, kHeight);
    CreateControls();
    const Settings& settings = m_engine->GetSettings();
    QSize size(std::max(settings.WindowWidth, kWidth), std::max(settings.WindowHeight, kHeight));
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // Capped by the free screen area, then raised back to the minimum. A saved 1600 by 1200 on
        // a 1366 by 728 area opens at 1366 by 728, while an area smaller than 699 by 538 still
        // gets 699 by 538.
        size = size.boundedTo(area.size()).expandedTo(minimumSize());
        resize(size);
        // rect() already has the new size here, so this centres the window in the free area.
        move(area.center() - rect().center());
    } else {
        resize(size);
    }
    // Needs both the controls made by CreateControls and the final size.
    LayoutControls();

    auto shortcut = [this](const QKeySequence& keys, int id) {
        auto* s = new QShortcut(keys, this);
        // Window context: the keys work wherever the focus is in this window and reach OnCommand,
        // which ignores them while busy.
        s->setContext(Qt::WindowShortcut);
        connect(s, &QShortcut::activated, this, [this, id] { OnCommand(id); });
    };
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_O), kCmdAddFiles);
    shortcut(QKeySequence(Qt::Key_Delete), kCmdRemove);
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_A), kCmdSelectAll);
    shortcut(QKeySequence(Qt::Key_F1), kCmdHelpTopics);

    // Filled after LoadSettings, so the saved output format can be selected.
    FillFormatBox();
    setAcceptDrops(true);
    // The first run's help opens once this window is up, so it comes up in
    // front of it rather than behind.
    m_helpOnShow = m_engine->FirstRunCheck();
}

void CMainDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Spontaneous shows, such as restoring from minimised, are skipped, and clearing the flag
    // makes this happen once. The queued call runs ShowHelp after this show has finished.
    if (m_helpOnShow && !event->spontaneous()) {
        m_helpOnShow = false;
        QTimer::singleShot(0, this, [] { ShowHelp(true); });
    }
}

QPushButton* CMainDlg::MakeButton(int id, const QString& label, const QString& tip)
{
    auto* button = new QPushButton(label, m_content);
    button->setObjectName(QString::number(id));
    button->setToolTip(tip);
    // Neither auto-default nor default, so Enter does not trigger a panel button as the dialog's
    // default.
    button->setAutoDefault(false);
    button->setDefault(false);
    connect(button, &QPushButton::clicked, this, [this, id] { OnCommand(id); });
    return button;
}

QToolButton* CMainDlg::MakeSmallButton(int id, const QString& tip)
{
    auto* button = new QToolButton(m_content);
    // The id as object name is how OnCommand finds the Help button to drop its menu under it.
    button->setObjectName(QString::number(id));
    button->setToolTip(tip);
    button->setAutoRaise(true);
    // A white glyph and a faint outline suit the dark title band; hover lightens the background.
    button->setStyleSheet("QToolButton { color: white; font-weight: bold; border: 1px solid rgba(255,255,255,60);"
                          " border-radius: 3px; } QToolButton:hover { background: rgba(255,255,255,50); }");
    connect(button, &QToolButton::clicked, this, [this, id] { OnCommand(id); });
    return button;
}

void CMainDlg::CreateControls()
{
    m_content = new QWidget(this);
    // Transparent, so the dialog's painted background shows through around every control.
    m_content->setAttribute(Qt::WA_TranslucentBackground);
    // Hovering passes through to the window, which shows the resize cursor
    // at its edges.
    m_content->setMouseTracking(true);

    struct Place {
        int id;
        const char* label;
        const char* tip;
    };
    // The order here is the order of the rows in LayoutControls' ys table.
    const Place buttons[] = {
        {kCmdAddFiles, "&Add Files", "Add files"},
        {kCmdAddFolder, "Add &Folder", "Add files from a folder"},
        {kCmdRemoveAll, "Remove A&ll", "Remove all files in list"},
        {kCmdConvertAll, "&Convert", "Convert all files"},
        {kCmdConvertAllToOne, "Co&nvert to One", "Convert all files into a sinle one file"},
        {kCmdOptions, "&Options", "Options"},
    };
    for (const Place& place : buttons)
        m_panelButtons.push_back(MakeButton(place.id, place.label, place.tip));

    m_formatBox = new CFormatBox(m_content);
    m_formatBox->setObjectName(QString::number(kCtlFormatBox));
    // A floor for the popup's width; CFormatBox::showPopup widens it to the longest name.
    m_formatBox->view()->setMinimumWidth(220);
    m_formatBox->setMaxVisibleItems(20);
    connect(m_formatBox, &QComboBox::currentIndexChanged, this, &CMainDlg::OnFormatChanged);

    // The link shows the product site by its host name; the tooltip names it.
    m_homeLink = new CHyperLink(QUrl(AppConfig::kWebSite).host(), m_content);
    m_homeLink->setObjectName(QString::number(kCmdHomepage));
    QFont linkFont = m_homeLink->font();
    // 85% of the label's font; SetTarget then fits the label to the smaller text.
    linkFont.setPointSizeF(linkFont.pointSizeF() * 0.85);
    m_homeLink->setFont(linkFont);
    m_homeLink->SetTarget(AppConfig::kWebSite);
    // Set after SetTarget, which makes the target the tool tip, so this text replaces it.
    m_homeLink->setToolTip(QString("Visit %1 Homepage").arg(AppConfig::kAppName));

    struct Small {
        int id;
        const char* glyph;
        const char* tip;
    };
    // Help, Minimize, Close: the same order as fromRight in LayoutControls.
    const Small small[] = {{kCmdHelpMenu, "?", "Help"}, {kCmdMinimize, "_", "Minimize"}, {kCmdClose, "x", "Close"}};
    for (const Small& s : small) {
        QToolButton* b = MakeSmallButton(s.id, s.tip);
        b->setText(s.glyph);
        m_smallButtons.push_back(b);
    }

    m_list = new CFileListCtrl(m_content);
    connect(m_list, &CFileListCtrl::ContextMenuRequested, this, &CMainDlg::ShowContextMenu);
    // A double click runs Play Source on the first selected row.
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, [this] { OnCommand(kCmdPlaySource); });
}

void CMainDlg::LayoutControls()
{
    // Resize and change events can arrive before CreateControls has made the controls.
    if (!m_list)
        return;
    const int w = width(), h = height();
    m_content->setGeometry(rect());
    // The left-hand buttons are as wide and high as their labels need at the
    // font in use, never smaller than the design's; their rows spread by the
    // same factor. At the design's font every control sits where the design
    // puts it (Convert to One after the format box, Options one row down).
    int buttonWidth = kButtonWidth, buttonHeight = kButtonHeight;
    for (QPushButton* b : m_panelButtons) {
        buttonWidth = std::max(buttonWidth, b->sizeHint().width());
        buttonHeight = std::max(buttonHeight, b->sizeHint().height());
    }
    const int boxHeight = std::max(26, m_formatBox->sizeHint().height());
    // spread scales the vertical gaps by whichever grew more, the buttons or the box, and is never
    // below 1.
    const double spread = std::max(1.0, std::max(buttonHeight / double(kButtonHeight), boxHeight / 26.0));
    // 23 pixels beyond the buttons, so buttons 107 wide give the design's 130.
    const int panelWidth = std::max(kPanelWidth, buttonWidth + 23);
    // Rows keep y 72 fixed and scale their distance from it. With 30-pixel buttons spread is
    // 30/27, so 115 becomes 72 + round(43 × 1.111) = 120 and 321 becomes 349.
    auto row = [spread](int y) { return 72 + int(std::lround((y - 72) * spread)); };
    const int ys[] = {72, 115, 161, 206, 278, 321};
    for (size_t i = 0; i < m_panelButtons.size() && i < std::size(ys); ++i)
        m_panelButtons[i]->setGeometry(11, row(ys[i]), buttonWidth, buttonHeight);
    // The box sits between Convert and Convert to One, 3 pixels further right than the buttons and
    // 9 pixels narrower.
    m_formatBox->setGeometry(14, row(239), buttonWidth - 9, boxHeight);

    const int linkHeight = std::max(20, m_homeLink->sizeHint().height());
    // Anchored to the bottom, 11 pixels above it, as wide as the panel less 17 pixels.
    m_homeLink->setGeometry(9, h - 11 - linkHeight, panelWidth - 17, linkHeight);
    const int fromRight[] = {75, 52, 30};  // Help, Minimize, Close
    // At width 699 the three buttons sit at x 624, 647 and 669, each 21 pixels square.
    for (size_t i = 0; i < m_smallButtons.size() && i < std::size(fromRight); ++i)
        m_smallButtons[i]->setGeometry(w - fromRight[i], 11, 21, 21);
    const int listX = panelWidth + 7;
    // The list fills the rest: at the design's size it starts at x 137 and is 552 by 465 pixels.
    m_list->setGeometry(listX, 63, w - listX - 10, h - 73);

    // Rebuilt only when the window size or panel width differs from the cached one's.
    if (m_background.size() != size() || m_backgroundPanel != panelWidth) {
        m_background = MakeBackground(size(), panelWidth);
        m_backgroundPanel = panelWidth;
        update();
    }
}

void CMainDlg::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    LayoutControls();
}

void CMainDlg::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    // Another font or style: the controls take the room their text needs.
    if ((event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) && m_list)
        LayoutControls();
}

void CMainDlg::FillFormatBox()
{
    // Blocks every signal of the box while it is refilled. Otherwise clear and the first addItem
    // would fire OnFormatChanged and overwrite the saved format. The block also silences the box's
    // own tool tip update, so UpdateToolTip is called explicitly at the end.
    const QSignalBlocker block(m_formatBox);
    m_formatBox->clear();
    const auto& catalogue = m_engine->Catalogue();
    int selected = -1;
    for (size_t i = 0; i < catalogue.size(); ++i) {
        const OutputFormatEntry& row = RowOf(catalogue[i]);
        m_formatBox->addItem(QString(" to %1").arg(QString::fromStdString(CEngine::FormatName(row))),
                             row.formatId);
        // The first row with the saved format id wins; later rows with the same id are ignored.
        if (row.formatId == m_engine->GetSettings().OutputFormat && selected < 0)
            selected = int(i);
    }
    if (selected < 0) {
        // With no match, the first row is chosen and its id stored. When the catalogue is empty,
        // 1000 is stored instead and the index stays −1.
        selected = m_formatBox->count() > 0 ? 0 : -1;
        m_engine->GetSettings().OutputFormat =
            selected >= 0 ? m_formatBox->itemData(0).toInt() : 1000;
    }
    m_formatBox->setCurrentIndex(selected);
    m_formatBox->UpdateToolTip();
}

void CMainDlg::OnFormatChanged(int index)
{
    // Writes the choice straight into the settings, which the destructor saves with
    // kSaveOutputFormat; an index of −1 stores 1000, as FillFormatBox does.
    m_engine->GetSettings().OutputFormat = index >= 0 ? m_formatBox->itemData(index).toInt() : 1000;
}

std::unique_ptr<QMenu> CMainDlg::BuildContextMenu()
{
    auto menu = std::make_unique<QMenu>(this);
    const std::vector<int> selected = m_list->SelectedRows();
    const bool one = selected.size() == 1;
    const bool any = !selected.empty();
    const bool rows = m_list->RowCount() > 0;
    // The Destination items need exactly one selected row whose entry has a destination path.
    const bool hasDestination = one && m_list->EntryAt(selected[0]) &&
                                !m_list->EntryAt(selected[0])->destinationPath.empty();
    auto add = [&](int id, const QString& label, bool enabled) {
        // A tab splits a label from its shortcut: "&Remove\tDel" gives the text &Remove and the
        // key Del. The window's own QShortcuts serve those keys when no menu is open.
        const QStringList parts = label.split('\t');
        QAction* action = menu->addAction(MenuIcon(id), parts[0]);
        if (parts.size() > 1)
            action->setShortcut(QKeySequence(parts[1]));
        action->setObjectName(QString::number(id));
        action->setData(id);
        action->setEnabled(enabled);
        connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
    };
    add(kCmdPlaySource, "&Play Source", one);
    add(kCmdPlayDestination, "Play &Destination", hasDestination);
    menu->addSeparator();
    add(kCmdConvertSelected, "&Convert Selected", any);
    add(kCmdConvertAll, "Convert All", rows);
    menu->addSeparator();
    add(kCmdConvertSelectedToOne, "&Convert Selected to One", any);
    add(kCmdConvertAllToOne, "Convert All to One", rows);
    add(kCmdMeasureLoudness, "Measure loudness", any);
    menu->addSeparator();
    add(kCmdBrowseSource, "Browse &Source Folder", one);
    add(kCmdBrowseDestination, "Browse Destination &Folder", hasDestination);
    menu->addSeparator();
    add(kCmdAddFiles, "&Add Files...\tCtrl+O", true);
    add(kCmdAddFolder, "Add F&older", true);
    add(kCmdRemove, "&Remove\tDel", any);
    add(kCmdRemoveAll, "Remove Al&l", rows);
    return menu;
}

std::unique_ptr<QMenu> CMainDlg::BuildHelpMenu()
{
    auto menu = std::make_unique<QMenu>(this);
    auto add = [&](int id, const QString& label) {
        const QStringList parts = label.split('\t');
        QAction* action = menu->addAction(MenuIcon(id), parts[0]);
        if (parts.size() > 1)
            action->setShortcut(QKeySequence(parts[1]));
        action->setObjectName(QString::number(id));
        action->setData(id);
        connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
    };
    add(kCmdHelpTopics, "&Help Topics\tF1");
    menu->addSeparator();
    add(kCmdTellAFriend, "&Tell A Friend");
    add(kCmdFeedback, "&Feedback and Support");
    add(kCmdHomepage, "Home&page");
    add(kCmdCheckVersion, "&Check Latest Version");
    menu->addSeparator();
    add(kCmdAbout, "&About...");
    return menu;
}

void CMainDlg::ShowContextMenu(const QPoint& globalPos)
{
    if (m_busy)
        return;
    std::unique_ptr<QMenu> menu = BuildContextMenu();
    // exec blocks until the menu closes. A chosen action has already run OnCommand by then, and
    // the menu is freed on return.
    menu->exec(globalPos);
}

void CMainDlg::WithWaitCursor(const std::function<void()>& action)
{
    // Set and restored around the action; SetWaitCursor's count keeps nested uses balanced.
    SetWaitCursor(true);
    action();
    SetWaitCursor(false);
}

void CMainDlg::OnCommand(int id)
{
    // A run or an add keeps the window disabled; keys still reach it.
    if (m_busy)
        return;
    const std::vector<int> selected = m_list->SelectedRows();
    // The top-most selected row's entry, since SelectedRows runs top to bottom; null when nothing
    // is selected.
    FileEntry* first = selected.empty() ? nullptr : m_list->EntryAt(selected[0]);
    switch (id) {
    case kCmdAddFiles: AddFilesCommand(); break;
    case kCmdAddFolder: AddFolderCommand(); break;
    case kCmdRemove: Remove(); break;
    case kCmdRemoveAll: RemoveAll(); break;
    case kCmdSelectAll: SelectAll(); break;
    case kCmdConvertSelected: Convert(false, false); break;
    case kCmdConvertSelectedToOne: Convert(false, true); break;
    case kCmdConvertAll: Convert(true, false); break;
    case kCmdConvertAllToOne: Convert(true, true); break;
    case kCmdMeasureLoudness: MeasureSelected(); break;
    case kCmdPlaySource:
        // The lambdas capture by reference and run before this case returns.
        if (first)
            WithWaitCursor([&] { ::OpenUrl(first->sourcePath, kShowNormal); });
        break;
    case kCmdPlayDestination:
        if (first && !first->destinationPath.empty())
            WithWaitCursor([&] { ::OpenUrl(first->destinationPath, kShowNormal); });
        break;
    case kCmdBrowseSource:
        if (first)
            WithWaitCursor([&] { ::ShowInExplorer(first->sourcePath); });
        break;
    case kCmdBrowseDestination:
        if (first && !first->destinationPath.empty())
            WithWaitCursor([&] { ::ShowInExplorer(first->destinationPath); });
        break;
    case kCmdOptions:
        if (OptionsSlot())
            OptionsSlot()(*this);
        else
            ShowOptions();
        break;
    case kCmdHelpTopics: WithWaitCursor([] { ShowHelp(false); }); break;
    case kCmdTellAFriend: WithWaitCursor([] { ::OpenUrl(TellAFriendUrl(), kShowNormal); }); break;
    case kCmdFeedback: WithWaitCursor([] { ::OpenUrl(SupportUrl(), kShowNormal); }); break;
    case kCmdHomepage: WithWaitCursor([] { ::OpenUrl(AppConfig::kWebSite, kShowNormal); }); break;
    case kCmdCheckVersion: WithWaitCursor([] { ::OpenUrl(CheckUpdatesUrl(), kShowNormal); }); break;
    case kCmdAbout: {
        CAboutDlg about(this);
        about.exec();
        break;
    }
    case kCmdHelpMenu: {
        // Found by the object name MakeSmallButton gave it; the menu drops from its bottom-left
        // corner.
        QWidget* button = findChild<QWidget*>(QString::number(kCmdHelpMenu));
        std::unique_ptr<QMenu> menu = BuildHelpMenu();
        menu->exec(button->mapToGlobal(QPoint(0, button->height())));
        break;
    }
    case kCmdMinimize: showMinimized(); break;
    // Queued, so the window closes after this click handler has returned; closeEvent still refuses
    // while busy.
    case kCmdClose: QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection); break;
    default: break;
    }
}

void CMainDlg::ShowOptions()
{
    ShowOptionsSheet(OptionsContextFor(*m_engine, this));
}

void CMainDlg::AddFilesCommand()
{
    SetWaitCursor(true);
    const std::vector<std::string> paths = ChooseFilesToAdd(this, m_engine->GetSettings().AddFilesFolder);
    SetWaitCursor(false);
    if (paths.empty())
        return;
    ::PumpMessages();
    SetWaitCursor(true);
    // Pumping first lets the file dialog disappear and the window repaint before the add. Files
    // chosen here are added without a progress window.
    m_engine->AddFiles(paths, nullptr);
    SetWaitCursor(false);
}

void CMainDlg::AddFolderCommand()
{
    SetWaitCursor(true);
    Settings& settings = m_engine->GetSettings();
    const std::string folder = BrowseForFolder(this, "Please choose a folder:", settings.Folder);
    SetWaitCursor(false);
    if (folder.empty())
        return;
    settings.Folder = folder;
    // The folder is saved at once, before the search, so it is kept however the add ends.
    m_engine->SaveSettings(kSaveFolder);
    ::PumpMessages();
    // The progress window goes up before CollectFolder searches the folder. AddFiles takes it over
    // when files were found; otherwise it is closed.
    std::unique_ptr<IProgressWindow> progress = CreateProgressWindow();
    progress->SetStatus("Searching files...");
    ::PumpMessages();
    std::vector<std::string> paths;
    m_engine->CollectFolder(paths, folder);
    if (!paths.empty())
        m_engine->AddFiles(paths, std::move(progress));
    else
        progress->Close();
}

void CMainDlg::OnDropFiles(const std::vector<std::string>& dropped)
{
    // Checked again because this is a queued call: a run may have started between the drop and
    // now.
    if (m_busy)
        return;
    std::unique_ptr<IProgressWindow> progress = CreateProgressWindow();
    progress->SetStatus("Searching files...");
    ::PumpMessages();
    std::vector<std::string> paths;
    for (const std::string& item : dropped) {
        if (item.empty())
            continue;
        std::error_code ec;
        // Folders are searched. A single file goes in only when AcceptFile takes it, and
        // AcceptFile gets the path by reference, so it may rewrite it.
        if (std::filesystem::is_directory(item, ec)) {
            m_engine->CollectFolder(paths, item);
        } else {
            std::string path = item;
            if (m_engine->AcceptFile(path))
                paths.push_back(path);
        }
    }
    if (!paths.empty())
        m_engine->AddFiles(paths, std::move(progress));
    else
        progress->Close();
}

void CMainDlg::AddPathsFromCommandLine(const std::vector<std::string>& paths)
{
    std::vector<std::string> files;
    std::vector<std::string> folders;
    for (const std::string& p : paths) {
        std::error_code ec;
        // Made absolute from the current directory and tidied: run in /music, "./a/../b.flac"
        // becomes "/music/b.flac".
        const std::string abs = std::filesystem::absolute(p, ec).lexically_normal().string();
        // A path that does not exist is not a directory, so it goes into the file list.
        if (std::filesystem::is_directory(abs, ec))
            folders.push_back(abs);
        else
            files.push_back(abs);
    }
    // Files named on the command line are taken as chosen, like the
    // open-file dialog's; folders are searched like a dropped folder.
    for (const std::string& folder : folders)
        m_engine->CollectFolder(files, folder);
    // No progress window here; this runs from a queued call just after the window comes up.
    if (!files.empty())
        m_engine->AddFiles(files, nullptr);
}

void CMainDlg::Remove()
{
    const std::vector<int> rows = m_list->SelectedRows();
    if (rows.empty()) {
        ShowMessage("You should select a file at least.", MessageIcon::Information);
        return;
    }
    // Bottom to top, so the rows still to go keep their index, and the
    // entries freed in one pass: removing thousands of rows stays linear.
    std::vector<FileEntry*> entries;
    // Rows {2, 5} go 5 first and then 2; removing 2 first would move the row at 5 to 4.
    for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
        if (FileEntry* entry = m_list->EntryAt(*row))
            entries.push_back(entry);
        m_list->RemoveRow(*row);
    }
    // Refitted once, after all the rows are gone, rather than once per row.
    m_list->FitColumns();
    m_engine->RemoveEntries(entries);
}

void CMainDlg::RemoveAll()
{
    if (m_list->RowCount() == 0)
        return;
    // Rows first, then the engine's entries, matching Remove.
    m_list->clear();
    m_list->FitColumns();
    m_engine->RemoveAll();
}

void CMainDlg::SelectAll()
{
    m_list->selectAll();
    m_list->setFocus();
}

// Fills entries and indices in step, one pair per row: every row for all, otherwise the selection
// from top to bottom. Returns false with a message when there is nothing to take.
bool CMainDlg::ChosenRows(bool all, std::vector<FileEntry*>& entries, std::vector<int32_t>& indices)
{
    std::vector<int> rows;
    if (all) {
        if (m_list->RowCount() == 0) {
            ShowMessage("There aren't files in list.", MessageIcon::Information);
            return false;
        }
        for (int r = 0; r < m_list->RowCount(); ++r)
            rows.push_back(r);
    } else {
        rows = m_list->SelectedRows();
        if (rows.empty()) {
            ShowMessage("You should select a file at least.", MessageIcon::Information);
            return false;
        }
    }
    for (int r : rows) {
        entries.push_back(m_list->EntryAt(r));
        indices.push_back(r);
    }
    return true;
}

void CMainDlg::Convert(bool all, bool merge)
{
    std::vector<FileEntry*> entries;
    std::vector<int32_t> indices;
    if (!ChosenRows(all, entries, indices))
        return;
    if (merge)
        m_engine->RunMerge(entries, indices);
    else
        m_engine->RunBatch(entries, indices);
}

void CMainDlg::MeasureSelected()
{
    std::vector<FileEntry*> entries;
    std::vector<int32_t> indices;
    // Uses the selection only, never the whole list.
    if (ChosenRows(false, entries, indices))
        m_engine->MeasureLoudness(entries, indices);
}

// ---- IDesktop and IEngineHost

void CMainDlg::ShowMessage(const std::string& text, MessageIcon icon)
{
    ShowMessageBox(this, text, icon);
}

bool CMainDlg::AskYesNo(const std::string& text)
{
    return AskYesNoBox(this, text);
}

void CMainDlg::PumpMessages()
{
    // The engine's loops call this once per file or block. Repainting the
    // window and the list that often costs far more than the work itself
    // when thousands of small files go by, so events are handled at most
    // every few milliseconds: nobody sees the difference, and Cancel is
    // noticed just as soon.
    constexpr qint64 kPumpIntervalMs = 15;
    // The first call pumps because the clock starts invalid; after that there is at most one pump
    // per 15 ms. So 1000 files taking 1 ms each pump about 67 times instead of 1000.
    if (m_pumpClock.isValid() && m_pumpClock.elapsed() < kPumpIntervalMs)
        return;
    ::PumpMessages();
    m_pumpClock.start();
}

bool CMainDlg::OpenUrl(const std::string& url)
{
    // True for a result above 32, the same test CHyperLink::Follow uses.
    return ::OpenUrl(url, kShowNormal) > 32;
}

void CMainDlg::ShowInExplorer(const std::string& path)
{
    ::ShowInExplorer(path);
}

std::string CMainDlg::DocumentsFolder()
{
    // A temporary CQtDesktop answers on this window's behalf.
    return CQtDesktop(this).DocumentsFolder();
}

std::unique_ptr<IProgressWindow> CMainDlg::CreateProgressWindow()
{
    // Parented to the main window and shown at once; the returned adapter holds it through a
    // QPointer and closes it when dropped.
    auto* dlg = new CProgressDlg(this);
    dlg->show();
    return std::make_unique<CQtProgressWindow>(dlg);
}

std::unique_ptr<IProgress2Window> CMainDlg::CreateProgress2Window()
{
    auto* dlg = new CProgress2Dlg(this);
    dlg->show();
    return std::make_unique<CQtProgress2Window>(dlg);
}

void CMainDlg::EnableMainWindow(bool enable)
{
    // m_busy gates OnCommand, the context menu, drops and closing; disabling the content widget
    // greys every control at once.
    m_busy = enable ? 0 : 1;
    m_content->setEnabled(enable);
    // A quit asked for during the run is carried out once the window is enabled again, from a
    // queued call.
    if (enable && m_quitWhenIdle)
        QTimer::singleShot(0, this, [this] { RequestQuit(); });
}

void CMainDlg::RequestQuit()
{
    if (m_busy) {
        // Closing a progress window from outside is its Cancel; the run ends
        // after the current block and enables the window again.
        m_quitWhenIdle = true;
        // Closing each progress window cancels it. The run stops, EnableMainWindow(true) follows
        // and queues this call again, now with the window idle.
        for (CProgressWindowBase* progress : findChildren<CProgressWindowBase*>())
            progress->close();
        return;
    }
    m_quitWhenIdle = false;
    // Options, questions and file dialogs over the window go first.
    for (QDialog* dialog : findChildren<QDialog*>()) {
        // Only visible modal dialogs are rejected, so each one's own exec returns before the
        // window closes.
        if (dialog->isVisible() && dialog->isModal())
            dialog->reject();
    }
    // close goes through closeEvent, which ends Run's loop with done.
    close();
}

void CMainDlg::SetWaitCursor(bool on)
{
    if (on) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // Counted, so an extra SetWaitCursor(false) never restores a cursor this window did not
        // set.
        ++m_waitCursor;
    } else if (m_waitCursor > 0) {
        QApplication::restoreOverrideCursor();
        --m_waitCursor;
    }
}

int32_t CMainDlg::InsertRow(FileEntry& entry)
{
    return m_list->InsertEntry(&entry);
}

void CMainDlg::SetRowStatus(int32_t row, const std::string& text)
{
    m_list->SetText(row, CFileListCtrl::kColStatus, QString::fromStdString(text));
}

void CMainDlg::SetRowLoudness(int32_t row, const std::string& text)
{
    m_list->SetText(row, CFileListCtrl::kColLoudness, QString::fromStdString(text));
}

void CMainDlg::EnsureRowVisible(int32_t row)
{
    // topLevelItem gives null for a row out of range, and then nothing scrolls.
    if (QTreeWidgetItem* item = m_list->topLevelItem(row))
        m_list->scrollToItem(item);
}

void CMainDlg::SetStatusColumnWidth(int32_t pixels)
{
    // A floor, not a fixed width: FitColumns still widens the column for longer text.
    m_list->SetMinimumColumnWidth(CFileListCtrl::kColStatus, pixels);
}

std::string CMainDlg::AskMergeTarget(const std::string& extension)
{
    return ChooseSaveTarget(this, extension);
}

// ---- window behaviour

void CMainDlg::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        // Swallowed, so QDialog does not treat Enter as accept or Escape as reject.
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

// Every reject call on this window is dropped, QDialog's own on Escape included; closing goes
// through closeEvent.
void CMainDlg::reject()
{
    // Escape does not close the window; only the Close command does.
}

void CMainDlg::closeEvent(QCloseEvent* event)
{
    if (m_busy) {
        // While busy the window stays open; RequestQuit uses m_quitWhenIdle to close it once the
        // run ends.
        event->ignore();
        return;
    }
    event->accept();
    // done sets the result to Rejected and emits finished, which quits the loop in Run.
    done(QDialog::Rejected);
}

void CMainDlg::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The pixmap is already the window's size, because LayoutControls rebuilds it on every size
    // change.
    p.drawPixmap(0, 0, m_background);
}

void CMainDlg::dragEnterEvent(QDragEnterEvent* event)
{
    // Only drags that carry URLs are taken, and none while busy.
    if (!m_busy && event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void CMainDlg::dropEvent(QDropEvent* event)
{
    std::vector<std::string> paths;
    // URLs that are not local files are dropped here.
    for (const QUrl& url : event->mimeData()->urls()) {
        if (url.isLocalFile())
            paths.push_back(url.toLocalFile().toStdString());
    }
    event->acceptProposedAction();
    // Searching may take a while: let the file manager finish its drag first.
    QMetaObject::invokeMethod(this, [this, paths] { OnDropFiles(paths); }, Qt::QueuedConnection);
}
