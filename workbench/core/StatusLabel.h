#pragma once
// A one-line status text: painted centred at the top of its area in a text colour, on a background
// colour that fills the whole area.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/ConfigFile.h"  // LabelColour, StatusLabelState
#include "platform/Painter.h" // CRgb

// The fixed colours; nothing for the two system colours (button face, button text), which the
// view takes from its platform.
bool FixedColourRgb(LabelColour colour, CRgb& rgb);

// What a status label draws on; a view implements it with its toolkit, a test records the calls.
class ILabelPainter {
public:
    virtual ~ILabelPainter() = default;
    virtual void FillArea(LabelColour background) = 0;
    virtual void DrawTextTopCentred(std::string_view text, LabelColour textColour) = 0;
};

class CStatusLabel {
public:
    CStatusLabel() = default;
    CStatusLabel(std::string text, LabelColour textColour, LabelColour background)
        : state_{std::move(text), textColour, background} {}

    // Changes the label; repaints (asks the view to) only when text or a colour changed.
    void SetText(std::string_view text, LabelColour textColour, LabelColour background);
    void SetState(const StatusLabelState& state) { SetText(state.text, state.text_colour, state.background); }
    // 1: "On" black on green; 0: "Off" black on button face; anything else: empty, black on button face.
    void SetOnOff(int state);

    const StatusLabelState& State() const { return state_; }
    const std::string& Text() const { return state_.text; }
    LabelColour TextColour() const { return state_.text_colour; }
    LabelColour Background() const { return state_.background; }

    void Paint(ILabelPainter& painter) const;
    // Called whenever the label needs repainting; the view sets it.
    std::function<void()> onInvalidate;
    int RepaintCount() const { return repaints_; }

private:
    StatusLabelState state_{"", COLOUR_BUTTON_TEXT, COLOUR_BUTTON_FACE};
    int repaints_ = 0;
};
