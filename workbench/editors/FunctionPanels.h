#pragma once
// The function panels of Configure IO: each shows and edits the options of the working function of
// one slot and is placed over that slot's function group. Option buttons change the function at
// once; typed values reach it only through ApplyEdits. Show and Refresh also update the function
// group: the output buttons and labels of the outputs the function drives and the Scaling button.
#include <array>
#include <memory>
#include <string>

#include "config/IOEditState.h"
#include "platform/WindowLogic.h"

// The pictograms of the option buttons and of the Scaling button; how they are drawn is the view's.
enum PanelIcon : int {
    ICON_NONE,
    ICON_COUNT_UP,
    ICON_COUNT_DOWN,
    ICON_EDGE_RISING,
    ICON_EDGE_FALLING,
    ICON_EDGE_BOTH,
    ICON_QUAD_1X,
    ICON_QUAD_2X,
    ICON_QUAD_4X,
    ICON_LEVEL_HIGH,
    ICON_LEVEL_LOW,
    ICON_PULSE_HIGH,
    ICON_PULSE_LOW,
    // timed interval of an edge timer: first edge -> second edge
    ICON_TIMING_RISING_RISING,
    ICON_TIMING_RISING_FALLING,
    ICON_TIMING_FALLING_RISING,
    ICON_TIMING_FALLING_FALLING,
    // the same for a dual edge timer: first edge on one terminal, second on the other
    ICON_DUAL_RISING_RISING,
    ICON_DUAL_RISING_FALLING,
    ICON_DUAL_FALLING_RISING,
    ICON_DUAL_FALLING_FALLING,
    ICON_NOT_SCALED,
    ICON_SCALED,
};

// Tooltip string numbers of the option buttons.
enum PanelTooltipId : int {
    TIP_CAPTURE = 1009,
    TIP_DIRECTION = 1012,
    TIP_COUNT_EDGES = 1013,
    TIP_RESET = 1014,
    TIP_INHIBIT = 1015,
    TIP_PULSE_CATCH = 1029,
    TIP_TIMING_EDGES = 1036,
    TIP_DUAL_TIMING_EDGES = 1044,
};
// The text of a tooltip string; empty for an unknown number.
const char* PanelTooltip(int id);

// Dialog templates of the panels.
enum PanelTemplate : int {
    TEMPLATE_COUNTER_PANEL = 1004,
    TEMPLATE_PULSE_CATCH_PANEL = 1005,
    TEMPLATE_EDGE_TIMER_PANEL = 1006,
    TEMPLATE_DUAL_EDGE_TIMER_PANEL = 1007,
};

struct COptionButton {
    bool visible = false;
    int icon = ICON_NONE;
    std::string text; // a button that reads a word ("Up", "Down"); empty otherwise
    int tooltipId = 0;
    std::string tooltip;
};

// One labelled row of a panel: a label, the terminal it is on, and its option button.
struct CPanelRow {
    bool visible = false;
    std::string label;
    std::string terminal;
    COptionButton button;
};

// The output buttons, output labels and Scaling button of one function group.
struct CFunctionGroupView {
    std::string caption; // "Function 1", "Function 2"
    std::array<bool, IO_OUTPUT_COUNT> buttonVisible{};
    std::array<std::string, IO_OUTPUT_COUNT> buttonText{}; // "%d : %s%s"
    std::array<bool, IO_OUTPUT_COUNT> labelVisible{};
    static constexpr std::array<const char*, IO_OUTPUT_COUNT> LABELS = {"0", "1", "2", "3"};
    bool scalingVisible = false;
    int scalingIcon = ICON_NOT_SCALED;
    static constexpr const char* SCALING_BUTTON = "Scaling";

    void Clear();
};

// What a panel needs of the dialog that owns it.
class IFunctionGroupHost {
public:
    virtual ~IFunctionGroupHost() = default;
    // The function group of the slot while its channel is shown; null otherwise.
    virtual CFunctionGroupView* Group(int channel, int function) = 0;
    // A panel's state changed (the view redraws).
    virtual void PanelChanged() = 0;
};

// A panel follows the window protocol: a view shows its View() and forwards its actions to it.
class CFunctionPanel : public IFunctionPanel, public CWindowLogic {
public:
    ~CFunctionPanel() override;

    // IFunctionPanel
    void Show() override;
    void Hide() override;
    void Refresh() override;
    bool ApplyEdits() override { return false; }
    virtual bool ScalingAllowed() const { return true; }

    virtual int TemplateId() const = 0;
    virtual const char* Title() const = 0;
    bool Visible() const { return visible_; }
    int Channel() const { return channel_; }
    int FunctionIndex() const { return function_; }
    CInputFunction& Function() const { return function_obj_; }
    // Tells panels apart that follow each other over a group (a new panel may reuse the address
    // of the one it replaced): the dialog numbers them as it creates them.
    unsigned Serial() const { return serial_; }
    void SetSerial(unsigned serial) { serial_ = serial; }

protected:
    CFunctionPanel(IFunctionGroupHost& owner, CIOEditState& state, int channel, int function, CInputFunction& fn);
    // Redraws the panel's own controls from the function.
    virtual void Redraw() = 0;
    void UpdateGroup();
    // After an option button: redraw and tell the view.
    void OptionChanged();
    // The panel's view and the dialog (for the function group) redraw.
    void Notify();
    static COptionButton Button(int icon, int tooltipId, std::string text = {});

    IFunctionGroupHost& owner_;
    CIOEditState& state_;
    int channel_;
    int function_;
    CInputFunction& function_obj_;
    bool visible_ = false;
    unsigned serial_ = 0;
};

struct CCounterPanelView {
    static constexpr const char* TITLE = "Counter";
    static constexpr const char* COUNT_IN_LABEL = "Count In";
    static constexpr const char* RESET_VALUE_LABEL = "Reset\nValue";
    bool quad = false;
    COptionButton direction;         // counter: "Up"/"Down"; hidden for the quad counter
    bool upDownLabelVisible = false; // quad counter: the label "Up/Down"
    std::string terminal;            // "A" / "B", or "A\nB" for the quad counter
    COptionButton countIn;
    CPanelRow reset;
    std::string resetValueText;
    CPanelRow inhibit;
    CPanelRow capture;
};

class CCounterPanel final : public CFunctionPanel {
public:
    using ViewType = CCounterPanelView;
    CCounterPanel(IFunctionGroupHost& owner, CIOEditState& state, int channel, int function, CCounter& counter);

    int TemplateId() const override { return TEMPLATE_COUNTER_PANEL; }
    const char* Title() const override { return CCounterPanelView::TITLE; }
    bool ApplyEdits() override;

    void OnDirection();
    void OnCountEdges();
    void OnResetMode();
    void OnInhibitLevel();
    void OnCaptureEdge();
    void OnResetValueChange(const std::string& text);

    const CCounterPanelView& View() const { return view_; }

private:
    void Redraw() override;
    CCounter& counter_;
    bool resetValueTyped_ = false;
    CCounterPanelView view_;
};

struct CPulseCatchPanelView {
    static constexpr const char* TITLE = "Pulse Catch";
    static constexpr const char* PULSE_IN_LABEL = "Pulse In";
    static constexpr const char* MIN_WIDTH_LABEL = "Minimum\nWidth In";
    static constexpr const char* MIN_WIDTH_UNIT = "us";
    static constexpr const char* OUT_WIDTH_LABEL = "Pulse Out\nWidth";
    static constexpr const char* OUT_WIDTH_UNIT = "ms";
    std::string terminal;
    COptionButton pulseIn;
    std::string minWidthText;
    std::string outWidthText;
};

class CPulseCatchPanel final : public CFunctionPanel {
public:
    using ViewType = CPulseCatchPanelView;
    CPulseCatchPanel(IFunctionGroupHost& owner, CIOEditState& state, int channel, int function, CPulseCatch& fn);

    int TemplateId() const override { return TEMPLATE_PULSE_CATCH_PANEL; }
    const char* Title() const override { return CPulseCatchPanelView::TITLE; }
    bool ApplyEdits() override;
    bool ScalingAllowed() const override { return false; }

    void OnPolarity();
    void OnMinWidthChange(const std::string& text);
    void OnOutWidthChange(const std::string& text);

    const CPulseCatchPanelView& View() const { return view_; }

private:
    void Redraw() override;
    CPulseCatch& catch_;
    bool minTyped_ = false, outTyped_ = false;
    CPulseCatchPanelView view_;
};

struct CEdgeTimerPanelView {
    std::string title; // "Edge Timer" / "Dual Edge Timer"
    bool dual = false;
    std::string edge1Label;    // "Edge In" / "Edge 1 In"
    std::string terminal;      // the function's own terminal
    std::string edge2Label;    // dual: "Edge 2 In"
    std::string edge2Terminal; // dual: the other terminal
    COptionButton timing;
    static constexpr const char* FREE_RUN_LABEL = "Free Run";
    bool freeRun = false;
};

// The edge timer panel; the dual edge timer panel derives from it.
class CEdgeTimerPanel : public CFunctionPanel {
public:
    using ViewType = CEdgeTimerPanelView;
    CEdgeTimerPanel(IFunctionGroupHost& owner, CIOEditState& state, int channel, int function, CEdgeTimer& timer);

    int TemplateId() const override { return TEMPLATE_EDGE_TIMER_PANEL; }
    const char* Title() const override { return "Edge Timer"; }
    bool ApplyEdits() override;

    void OnTimingEdges();
    void OnFreeRun(bool checked);

    const CEdgeTimerPanelView& View() const { return view_; }

protected:
    void Redraw() override;
    CEdgeTimer& timer_;
    bool freeRunClicked_ = false;
    CEdgeTimerPanelView view_;
};

class CDualEdgeTimerPanel final : public CEdgeTimerPanel {
public:
    CDualEdgeTimerPanel(IFunctionGroupHost& owner, CIOEditState& state, int channel, int function,
                        CDualEdgeTimer& timer);
    int TemplateId() const override { return TEMPLATE_DUAL_EDGE_TIMER_PANEL; }
    const char* Title() const override { return "Dual Edge Timer"; }

private:
    void Redraw() override;
};

// The panel for a working function (by its type); null for an unknown type.
std::unique_ptr<CFunctionPanel> CreateFunctionPanel(IFunctionGroupHost& owner, CIOEditState& state, int channel,
                                                    int function, CInputFunction& fn);
