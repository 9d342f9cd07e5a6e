/*
 * Keeps a label's text and colours and turns each real change into one repaint request; Paint
 * later draws whatever state is current.
 */
#include "core/StatusLabel.h"

bool FixedColourRgb(LabelColour colour, CRgb& rgb) {
    switch (colour) {
    case COLOUR_WHITE: rgb = {255, 255, 255}; return true;
    case COLOUR_BLACK: rgb = {0, 0, 0}; return true;
    case COLOUR_RED: rgb = {255, 0, 0}; return true;
    case COLOUR_GREEN: rgb = {0, 255, 0}; return true;
    case COLOUR_YELLOW: rgb = {255, 255, 0}; return true;
    case COLOUR_CYAN: rgb = {0, 255, 255}; return true;
    // These two return false and leave rgb as the caller passed it.
    case COLOUR_BUTTON_FACE:
    case COLOUR_BUTTON_TEXT: break;
    }
    return false;
}

void CStatusLabel::SetText(std::string_view text, LabelColour textColour, LabelColour background) {
    if (state_.text == text && state_.text_colour == textColour && state_.background == background) return;
    state_ = {std::string(text), textColour, background};
    // State and count are updated before the callback, so a view that paints from inside it
    // already draws the new text.
    ++repaints_;
    if (onInvalidate) onInvalidate();
}

void CStatusLabel::SetOnOff(int state) {
    if (state == 1)
        SetText("On", COLOUR_BLACK, COLOUR_GREEN);
    else if (state == 0)
        SetText("Off", COLOUR_BLACK, COLOUR_BUTTON_FACE);
    else
        SetText("", COLOUR_BLACK, COLOUR_BUTTON_FACE);
}

void CStatusLabel::Paint(ILabelPainter& painter) const {
    painter.FillArea(state_.background);
    painter.DrawTextTopCentred(state_.text, state_.text_colour);
}
