#pragma once
// The protocol every window's logic follows, whatever host shows it:
//
// - the logic class derives from CWindowLogic (through IModalDialog or IModelessWindow);
// - it names its view-state struct `ViewType` and returns its whole visible state from
//   `const ViewType& View() const` (texts, checks, enables, selections, colours);
// - after any change of that state it calls NotifyViewChanged(): the one change notification,
//   which a view receives through `onViewChanged` and answers by reading View() again;
// - every user action has one handler (`OnOK`, `OnSelChange(i)`, `OnScan()` ...), and the view
//   calls nothing else.
//
// A UI host finds what shows (or, on the command line and in tests, what drives) a logic class
// through a CViewRegistry keyed by the logic class's own type.
#include "platform/Export.h"

#include <concepts>
#include <functional>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <utility>

class TALVO_PLATFORM_API CWindowLogic {
public:
    CWindowLogic() = default;
    // A copy is another window: it starts without the original's view.
    CWindowLogic(const CWindowLogic&) {}
    CWindowLogic& operator=(const CWindowLogic&) { return *this; }
    virtual ~CWindowLogic();

    // Set by the view that shows this window (one view per window); called after every change of
    // the visible state.
    std::function<void()> onViewChanged;

protected:
    void NotifyViewChanged() {
        if (onViewChanged) onViewChanged();
    }
};

// A logic class that follows the protocol.
template <class T>
concept WindowLogicClass = std::derived_from<T, CWindowLogic> && requires(const T& t) {
    typename T::ViewType;
    { t.View() } -> std::convertible_to<const typename T::ViewType&>;
};

// The class name of a window's logic ("CSelectEthernetDlg"), for messages and test reports.
TALVO_PLATFORM_API std::string WindowClassName(const CWindowLogic& logic);
TALVO_PLATFORM_API std::string WindowClassName(const std::type_info& type);

// What a host keeps per logic class: `TResult(TLogic&, TArgs...)` entries, found by the dynamic
// type of a window (exactly that class; a derived class registers itself).
//
//   CViewRegistry<std::unique_ptr<QWidget>, QWidget*> views;
//   views.Add<CSelectEthernetDlg>([](CSelectEthernetDlg& logic, QWidget* parent) { ... });
//   if (const auto* make = views.Find(dialog)) widget = (*make)(dialog, parent);
template <class TResult, class... TArgs>
class CViewRegistry {
public:
    using Entry = std::function<TResult(CWindowLogic&, TArgs...)>;

    template <WindowLogicClass TLogic, class F>
    requires std::invocable<F&, TLogic&, TArgs...>
    void Add(F entry) {
        entries_[std::type_index(typeid(TLogic))] = [entry = std::move(entry)](CWindowLogic& logic,
                                                                               TArgs... args) -> TResult {
            // Found by the exact dynamic type, so the cast is to what the window is.
            return entry(static_cast<TLogic&>(logic), std::forward<TArgs>(args)...);
        };
    }
    template <WindowLogicClass TLogic>
    void Remove() {
        entries_.erase(std::type_index(typeid(TLogic)));
    }
    // The entry for the window's class, or null.
    const Entry* Find(const CWindowLogic& logic) const {
        auto it = entries_.find(std::type_index(typeid(logic)));
        return it == entries_.end() ? nullptr : &it->second;
    }
    template <WindowLogicClass TLogic>
    bool Has() const {
        return entries_.count(std::type_index(typeid(TLogic))) != 0;
    }
    std::size_t Size() const { return entries_.size(); }

private:
    std::unordered_map<std::type_index, Entry> entries_;
};
