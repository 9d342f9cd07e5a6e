#pragma once
// A UI host for unattended runs (the workers of plant-wide operations, the soak, fuzzing): every
// message box is answered with OK and its text kept; dialogs are cancelled.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/UiHost.h"

class CRecordingUiHost : public IUiHost {
public:
    std::vector<std::string> messages;
    int MessageBox(CMessageTarget*, std::string_view text, std::string_view, uint32_t) override {
        messages.emplace_back(text);
        return IDOK;
    }
    std::optional<std::string> OpenFile(CMessageTarget*, const CFileRequest&) override { return std::nullopt; }
    std::optional<std::string> SaveFile(CMessageTarget*, const CFileRequest&) override { return std::nullopt; }
    int RunModal(CMessageTarget*, IModalDialog&) override { return IDCANCEL; }
    std::optional<std::pair<int, int>> RangePrompt(CMessageTarget*, int, int) override { return std::nullopt; }
    bool PrintText(CMessageTarget*, std::string_view, const CFontSpec&) override { return false; }
    std::optional<CFontSpec> ChooseFont(CMessageTarget*, const CFontSpec&) override { return std::nullopt; }
    void BeginWaitCursor() override {}
    void EndWaitCursor() override {}

    // Long operations: how deep the host is kept busy, and how often it was asked to paint.
    int busyDepth = 0;
    size_t keepAlives = 0;
    void BeginBusy(CMessageTarget*) override { ++busyDepth; }
    void EndBusy(CMessageTarget*) override { --busyDepth; }
    void KeepAlive(const CProgress&) override { ++keepAlives; }
};
