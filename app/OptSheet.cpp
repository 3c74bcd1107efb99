/*
 * Builds and runs the modal Options dialog. A fixed-width list of page titles drives a stacked
 * widget, and every page change or OK first asks the active page's OnKillActive.
 * CreateOptionsSheet copies settings into a General page, a tags page and pages picked by the
 * catalogue rows, then opens the remembered start page. FinishOptionsSheet copies page values back
 * into the settings and catalogue only after OK, and records the last active page either way.
 * m_pages, the list rows and the stack stay parallel, so one index names the same page in all
 * three.
 */
#include "app/OptSheet.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QShortcut>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "app/EncoderPages.h"
#include "app/OptOutputPage.h"
#include "app/PageOptAudio.h"
#include "app/PageOptID3.h"
#include "settings/Settings.h"
#include "writers/OutputCatalogue.h"

COptSheet::COptSheet(const QString& caption, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(caption);
    setModal(true);
    setObjectName("OptSheet");

    // The list keeps a fixed 190-pixel width, while the stack's stretch factor of 1 gives it all
    // the extra width when the dialog is resized.
    auto* layout = new QVBoxLayout(this);
    auto* body = new QHBoxLayout;
    m_list = new QListWidget(this);
    m_list->setObjectName("pages");
    m_list->setFixedWidth(190);
    m_stack = new QStackedWidget(this);
    body->addWidget(m_list);
    body->addWidget(m_stack, 1);
    layout->addLayout(body, 1);

    // OK and Cancel only: the sheet has no Apply and no Help button.
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName("IDOK");
    buttons->button(QDialogButtonBox::Cancel)->setObjectName("IDCANCEL");
    layout->addWidget(buttons);

    // OK closes the dialog only when PressOk succeeds, so a page that fails its leave check keeps
    // the sheet open on that page.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (PressOk())
            accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Qt reports -1 when there is no current row, and re-selecting the active row needs no check.
    // When the active page refuses to leave, the list is moved back to the active row with its
    // signals blocked, so this handler does not run again for that move.
    connect(m_list, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row < 0 || row == m_active)
            return;
        if (!SelectPage(row)) {
            const QSignalBlocker blocker(m_list);
            m_list->setCurrentRow(m_active);
        }
    });
    // The keys of a tabbed sheet move between pages, with the leave checks.
    auto* next = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Tab), this);
    auto* previous = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), this);
    auto* pageDown = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_PageDown), this);
    auto* pageUp = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_PageUp), this);
    // Forward keys wrap around: with 4 pages, index 3 goes to (3 + 1) % 4 = 0. The PageCount test
    // avoids a modulo by zero on an empty sheet.
    for (QShortcut* key : {next, pageDown})
        connect(key, &QShortcut::activated, this, [this] {
            if (PageCount() > 0)
                SelectPage((m_active + 1) % PageCount());
        });
    // Adding PageCount before the modulo keeps the result non-negative: from index 0 of 4 pages,
    // (0 + 4 - 1) % 4 = 3.
    for (QShortcut* key : {previous, pageUp})
        connect(key, &QShortcut::activated, this, [this] {
            if (PageCount() > 0)
                SelectPage((m_active + PageCount() - 1) % PageCount());
        });
    resize(720, 520);
}

COptSheet::~COptSheet() = default;

// The stack widget reparents the page, which puts it in the dialog's widget tree. The page, its
// list row and its stack index all take the same position.
void COptSheet::AddPage(COptPage* page)
{
    m_pages.push_back(page);
    m_stack->addWidget(page);
    m_list->addItem(page->Title());
}

// Out-of-range indexes, including the -1 that m_active holds before the first page is shown, give
// null. Callers treat null as having no page.
COptPage* COptSheet::Page(int index) const
{
    if (index < 0 || index >= PageCount())
        return nullptr;
    return m_pages[static_cast<size_t>(index)];
}

// An invalid index leaves the active page, the stack and the list unchanged. The list row is
// synced with signals blocked, so the row-change handler does not call SelectPage back.
void COptSheet::SetActivePage(int index)
{
    COptPage* page = Page(index);
    if (!page)
        return;
    m_active = index;
    page->EnsureCreated();
    m_stack->setCurrentWidget(page);
    const QSignalBlocker blocker(m_list);
    m_list->setCurrentRow(index);
}

// Choosing the page already shown succeeds at once, without asking it to leave.
bool COptSheet::SelectPage(int index)
{
    if (index == m_active)
        return true;
    // With no active page there is nothing to ask, so the switch goes ahead.
    if (COptPage* current = Page(m_active); current && !current->OnKillActive())
        return false;
    SetActivePage(index);
    return true;
}

// Only the active page is asked here, because any other page already passed the check when the
// user left it. Pages never opened skip OnApply and keep the values copied into them.
bool COptSheet::PressOk()
{
    if (COptPage* current = Page(m_active); current && !current->OnKillActive())
        return false;
    for (COptPage* page : m_pages) {
        if (page->IsCreated())
            page->OnApply();
    }
    return true;
}

// Runs on every show, so pages added after construction also get the application font.
void COptSheet::showEvent(QShowEvent* event)
{
    ApplyDialogFont(this);
    QDialog::showEvent(event);
}

namespace {

// The Windows Media and AMR rows take their values from the settings, not
// from a per-format page.
constexpr int32_t kAmrFormat = 5500;
constexpr int32_t kAwbFormat = 5600;
constexpr int32_t kWmaFormat = 7100;
constexpr int32_t kWmvFormat = 7200;
constexpr int32_t kAsfFormat = 7300;

// Copies a catalogue row's codec options into plain choices. The option array ends at its first
// null pointer, and each rate array ends at -1. A null bitRates pointer gives hasBitRates false. A
// non-null array that holds only -1 gives hasBitRates true with an empty rate list.
std::vector<options::CodecChoice> CodecChoices(const OutputFormatEntry& row)
{
    std::vector<options::CodecChoice> choices;
    for (const CodecOption* option : row.codecOptions) {
        if (!option)
            break;
        options::CodecChoice choice;
        choice.codec = option->codec;
        // A null codec name becomes an empty string, so the list item still has text.
        choice.name = option->codecName ? option->codecName : "";
        for (const int32_t* rate = option->sampleRates; rate && *rate != -1; ++rate)
            choice.sampleRates.push_back(*rate);
        choice.hasBitRates = option->bitRates != nullptr;
        for (const int32_t* rate = option->bitRates; rate && *rate != -1; ++rate)
            choice.bitRates.push_back(*rate);
        choice.channelMask = option->channelMask;
        choices.push_back(std::move(choice));
    }
    return choices;
}

// Returns the first page whose dynamic type is Page. Returns null when no such page was added, for
// example the AMR page when the catalogue has no AMR row.
template <typename Page>
Page* FindPage(const COptSheet& sheet)
{
    for (int i = 0; i < sheet.PageCount(); ++i) {
        if (auto* page = dynamic_cast<Page*>(sheet.Page(i)))
            return page;
    }
    return nullptr;
}

}  // namespace

// context.settings must not be null, because it is dereferenced at once. Pages are added in this
// order: General, tags, then one entry per catalogue row in catalogue order.
std::unique_ptr<COptSheet> CreateOptionsSheet(const OptionsSheetContext& context)
{
    Settings& settings = *context.settings;
    auto sheet = std::make_unique<COptSheet>(QStringLiteral("Options"), context.parent);

    // Created without a parent; AddPage hands it to the sheet's stack.
    auto* general = new COptOutputPage;
    general->m_destOutputFolderOpt = settings.DestOutputFolderOpt;
    general->m_customFolder = settings.DestSpecifiedFolder;
    general->m_createDirs = settings.CreateDirs;
    general->m_browseOutputFolder = settings.BrowseOutputFolder;
    general->m_monoType = settings.MonoType;
    general->m_outputFiles2MyDocuments = settings.OutputFiles2MyDocuments;
    general->m_filterExts = settings.FilterExts;
    general->m_enableExtFilter = settings.EnableExtFilter;
    general->m_volume = settings.Volume;
    general->m_loudnessMode = settings.LoudnessMode;
    general->m_loudnessTarget = settings.LoudnessTarget;
    general->m_truePeakCeiling = settings.TruePeakCeiling;
    general->m_loudnessAlbum = settings.LoudnessAlbum;
    general->m_doNotLoadHiddenFiles = settings.DoNotLoadHiddenFiles;
    general->m_targetExistsOpt = settings.TargetExistsOpt;
    sheet->AddPage(general);

    const ID3Settings& id3 = settings.ID3;
    auto* tags = new CPageOptID3;
    // Stored tag types are remapped to page modes: stored 1 becomes mode 0, 2 becomes 1, and
    // anything else becomes 2.
    tags->m_tagMode = options::TagModeFromStored(settings.ID3TagType);
    tags->m_trackNumMode = options::TrackModeFromStored(id3.TrackNumType);
    tags->m_customTrackNum = id3.CustomTrackNum;
    tags->m_titleAsFileName = id3.TitleAsFileName;
    tags->m_title = id3.Title;
    tags->m_artist = id3.Artist;
    tags->m_album = id3.Album;
    tags->m_year = id3.Year;
    tags->m_genre = id3.Genre;
    tags->m_comment = id3.Comment;
    tags->m_composer = id3.Composer;
    tags->m_copyright = id3.Copyright;
    tags->m_carryCover = id3.CarryCover;
    sheet->AddPage(tags);

    auto* amr = new CAMROptPage;
    amr->m_band = settings.AMRType;
    amr->m_dtx = settings.AMRDTX;
    amr->m_nbMode = settings.AMRMode;
    amr->m_wbMode = settings.AMRWBMode;
    auto* awb = new CAWBOptPage;
    awb->m_dtx = settings.AWBDTX;
    awb->m_wbMode = settings.AWBMode;
    auto* wma = new CPageWMAOptions(context.wmaRuntimeCheck, context.wmaFormats);
    wma->m_auto = settings.WMAAutoEncParam;
    wma->m_sampleRate = settings.WMASampleRate;
    wma->m_bitRate = settings.WMABitRate;
    wma->m_channels = settings.WMAChannels;
    // Pages not placed (an incomplete catalogue) are freed with the sheet.
    for (COptPage* page : std::initializer_list<COptPage*>{amr, awb, wma}) {
        page->setParent(sheet.get());
        page->hide();
    }

    // A null catalogue is walked as an empty one, which leaves only the General and tags pages.
    static const OutputCatalogue kNoRows;
    for (const OutputFormatEntry& row : context.catalogue ? *context.catalogue : kNoRows) {
        switch (row.formatId) {
        case kAmrFormat: sheet->AddPage(amr); break;
        case kAwbFormat: sheet->AddPage(awb); break;
        case kWmaFormat: sheet->AddPage(wma); break;
        case kWmvFormat:
        case kAsfFormat: break;  // they share the WMA page
        // Every other row gets its own audio page carrying the row's format id. FinishOptionsSheet
        // uses that id to find the row again.
        default: {
            auto* page = new CPageOptAudio(QString::fromStdString(row.PageTitle()), row.formatId,
                                           CodecChoices(row));
            page->m_auto = row.autoParams;
            page->m_codec = row.codec;
            page->m_sampleRate = row.sampleRate;
            page->m_bitRate = row.bitRate;
            page->m_channels = row.channels;
            sheet->AddPage(page);
            break;
        }
        }
    }

    // Runs after all pages are added, so only pages placed in the sheet get the desktop.
    for (int i = 0; i < sheet->PageCount(); ++i)
        sheet->Page(i)->SetDesktop(context.desktop);

    // A stored index out of range, for example 12 when only 8 pages were added, falls back to page
    // 0.
    const int start = settings.OptStartPageIndex;
    sheet->SetActivePage(start >= 0 && start < sheet->PageCount() ? start : 0);
    return sheet;
}

// Reads the pages' member values, not their controls. A page the user never opened hands back
// exactly what CreateOptionsSheet copied in, so untouched settings round-trip unchanged.
void FinishOptionsSheet(const OptionsSheetContext& context, COptSheet& sheet, bool accepted)
{
    Settings& settings = *context.settings;
    if (accepted) {
        if (const auto* general = FindPage<COptOutputPage>(sheet)) {
            settings.DestOutputFolderOpt = general->m_destOutputFolderOpt;
            settings.DestSpecifiedFolder = general->m_customFolder;
            settings.CreateDirs = general->m_createDirs;
            settings.BrowseOutputFolder = general->m_browseOutputFolder;
            settings.MonoType = general->m_monoType;
            settings.OutputFiles2MyDocuments = general->m_outputFiles2MyDocuments;
            settings.FilterExts = general->m_filterExts;
            settings.EnableExtFilter = general->m_enableExtFilter;
            settings.Volume = general->m_volume;
            settings.LoudnessMode = general->m_loudnessMode;
            settings.LoudnessTarget = general->m_loudnessTarget;
            settings.TruePeakCeiling = general->m_truePeakCeiling;
            settings.LoudnessAlbum = general->m_loudnessAlbum;
            settings.DoNotLoadHiddenFiles = general->m_doNotLoadHiddenFiles;
            settings.TargetExistsOpt = general->m_targetExistsOpt;
        }
        if (const auto* tags = FindPage<CPageOptID3>(sheet)) {
            ID3Settings& id3 = settings.ID3;
            settings.ID3TagType = options::TagModeToStored(tags->m_tagMode);
            id3.TrackNumType = options::TrackModeToStored(tags->m_trackNumMode);
            id3.CustomTrackNum = tags->m_customTrackNum;
            id3.TitleAsFileName = tags->m_titleAsFileName;
            id3.Title = tags->m_title;
            id3.Artist = tags->m_artist;
            id3.Album = tags->m_album;
            id3.Year = tags->m_year;
            id3.Genre = tags->m_genre;
            id3.Comment = tags->m_comment;
            id3.Composer = tags->m_composer;
            id3.Copyright = tags->m_copyright;
            id3.CarryCover = tags->m_carryCover;
        }
        RebuildExtensionFilter(settings);
        if (const auto* amr = FindPage<CAMROptPage>(sheet)) {
            settings.AMRType = amr->m_band;
            settings.AMRDTX = amr->m_dtx;
            settings.AMRMode = amr->m_nbMode;
            settings.AMRWBMode = amr->m_wbMode;
        }
        if (const auto* awb = FindPage<CAWBOptPage>(sheet)) {
            settings.AWBDTX = awb->m_dtx;
            settings.AWBMode = awb->m_wbMode;
        }
        if (const auto* wma = FindPage<CPageWMAOptions>(sheet)) {
            settings.WMAAutoEncParam = wma->m_auto;
            settings.WMASampleRate = wma->m_sampleRate;
            settings.WMABitRate = wma->m_bitRate;
            settings.WMAChannels = wma->m_channels;
        }
        // Each audio page is matched to its catalogue row by format id. A page whose id has no
        // row, or any page when the catalogue is null, is skipped.
        for (int i = 0; i < sheet.PageCount(); ++i) {
            const auto* page = dynamic_cast<const CPageOptAudio*>(sheet.Page(i));
            if (!page)
                continue;
            OutputFormatEntry* row = context.catalogue ? FindOutputFormat(*context.catalogue, page->FormatId()) : nullptr;
            if (row) {
                row->autoParams = page->m_auto;
                row->codec = page->m_codec;
                row->sampleRate = page->m_sampleRate;
                row->bitRate = page->m_bitRate;
                row->channels = page->m_channels;
            }
        }
        // Saving is optional and happens only after OK, once every value has been copied back.
        if (context.saveOptions)
            context.saveOptions();
    }
    // Recorded on Cancel too, so the next opening starts on the page shown last.
    settings.OptStartPageIndex = sheet.ActiveIndex();
}

// The sheet lives until this function returns, so FinishOptionsSheet can still read its pages
// after exec has closed it.
bool ShowOptionsSheet(const OptionsSheetContext& context)
{
    std::unique_ptr<COptSheet> sheet = CreateOptionsSheet(context);
    const bool accepted = sheet->exec() == QDialog::Accepted;
    FinishOptionsSheet(context, *sheet, accepted);
    return accepted;
}
