// The Options command as the main window runs it on its engine.

#include "app/OptSheet.h"
#include "engine/Engine.h"
#include "writers/WmaFormatList.h"

// The lambdas capture engine by reference, so the context is usable only while engine lives. The
// Windows Media format list is read again from the engine on each call, and each format's bit rate
// is converted to int.
OptionsSheetContext OptionsContextFor(CEngine& engine, QWidget* parent)
{
    OptionsSheetContext context;
    context.settings = &engine.GetSettings();
    context.catalogue = &engine.Catalogue();
    context.desktop = &engine.Host();
    context.saveOptions = [&engine] { engine.SaveSettings(kSaveOptions); };
    context.wmaRuntimeCheck = [&engine] { return engine.EnsureWindowsMediaRuntime(); };
    context.wmaFormats = [&engine] {
        std::vector<options::WmaChoice> choices;
        for (const WmaFormat& f : engine.WmaFormats())
            choices.push_back({f.SampleRate(), static_cast<int>(f.bitRate), f.Channels()});
        return choices;
    };
    context.parent = parent;
    return context;
}
