#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <QDialog>

#include "app/OptionsModel.h"

class CEngine;
class COptPage;
class IDesktop;
class QListWidget;
class QStackedWidget;
struct OutputFormatEntry;
using OutputCatalogue = std::vector<OutputFormatEntry>;
struct Settings;

// The Options property sheet: a list of page names beside the page shown,
// with OK and Cancel. Thirty pages do not fit in a row of tabs, so the list
// on the left takes the place of the tabs, in the same order.
class COptSheet : public QDialog {
    Q_OBJECT
public:
    explicit COptSheet(const QString& caption, QWidget* parent = nullptr);
    ~COptSheet() override;

    // Takes ownership of the page.
    void AddPage(COptPage* page);
    int PageCount() const { return static_cast<int>(m_pages.size()); }
    COptPage* Page(int index) const;
    // Shows a page (creating its controls the first time) without the leave
    // checks; used for the first page.
    void SetActivePage(int index);
    int ActiveIndex() const { return m_active; }
    // Asks the active page to let go and shows another page; false when the
    // active page keeps the user.
    bool SelectPage(int index);
    // What the OK button does: the active page's leave checks, then every
    // created page reads its controls; false when a check failed.
    bool PressOk();

    QListWidget* PageList() const { return m_list; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QListWidget* m_list = nullptr;
    QStackedWidget* m_stack = nullptr;
    std::vector<COptPage*> m_pages;
    int m_active = -1;
};

// What the Options command works on: the main window's settings, catalogue
// and desktop services.
struct OptionsSheetContext {
    Settings* settings = nullptr;
    // The output format catalogue, in its fixed order.
    OutputCatalogue* catalogue = nullptr;
    IDesktop* desktop = nullptr;
    // Saves the option group (SaveSettings with kSaveOptions) after OK.
    std::function<void()> saveOptions;
    // The main window's Windows Media runtime check (loads the runtime and
    // builds the format list, or offers the download), and the format list.
    std::function<bool()> wmaRuntimeCheck;
    std::function<std::vector<options::WmaChoice>()> wmaFormats;
    QWidget* parent = nullptr;
};

// The context of a main window that owns engine: its settings and catalogue,
// its host as the desktop, its save of the option group and its Windows Media
// runtime check.
OptionsSheetContext OptionsContextFor(CEngine& engine, QWidget* parent);

// The Options command of the main window (the "&Options" button calls
// ShowOptionsSheet(OptionsContextFor(engine, window))): builds the sheet from the settings
// and the catalogue, runs it modally, copies the values back and saves the
// option group after OK, and remembers the page shown last either way.
// Returns true when the user pressed OK.
bool ShowOptionsSheet(const OptionsSheetContext& context);

// The same in steps, for callers that drive the sheet themselves (tests):
// steps 1 to 6 (the sheet, its pages with the values copied in, the start page) ...
std::unique_ptr<COptSheet> CreateOptionsSheet(const OptionsSheetContext& context);
// ... and steps 8 and 9 once the sheet has been closed with OK (accepted) or Cancel.
void FinishOptionsSheet(const OptionsSheetContext& context, COptSheet& sheet, bool accepted);
