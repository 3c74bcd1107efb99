#pragma once

// Shared by the options sheet tests: a desktop that records instead of
// showing, and the catalogue, settings and store the main window would own.

#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QComboBox>
#include <QStringList>

#include "common/Desktop.h"
#include "settings/Settings.h"
#include "writers/OutputCatalogue.h"

class CRecordingDesktop : public IDesktop {
public:
    struct Shown {
        std::string text;
        MessageIcon icon;
    };
    std::vector<Shown> messages;
    std::vector<std::string> questions;
    std::vector<std::string> opened;
    bool answer = false;

    void ShowMessage(const std::string& text, MessageIcon icon) override { messages.push_back({text, icon}); }
    bool AskYesNo(const std::string& text) override
    {
        questions.push_back(text);
        return answer;
    }
    void PumpMessages() override { QApplication::processEvents(); }
    bool OpenUrl(const std::string& url) override
    {
        opened.push_back(url);
        return true;
    }
    void ShowInExplorer(const std::string& path) override { opened.push_back(path); }
    std::string DocumentsFolder() override { return ""; }
    std::string LastMessage() const { return messages.empty() ? std::string() : messages.back().text; }
};

// The main window's options state: settings and the catalogue rows.
struct OptionsState {
    Settings settings;
    OutputCatalogue rows;

    OptionsState() { BuildOutputCatalogue(rows); }

    OutputFormatEntry& Row(int formatId) { return *FindOutputFormat(rows, formatId); }
};

inline QStringList ComboTexts(const QComboBox* combo)
{
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
        texts << combo->itemText(i);
    return texts;
}
