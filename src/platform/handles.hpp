#pragma once
// Strong handle types (one per kind of operating-system object) and the one owning
// template that releases a handle through its area of the port.
#include <cstdint>
#include <utility>

namespace ondrivel {

template <class Tag>
struct Handle {
    std::uintptr_t value = 0;  // 0 is "none" for every kind
    explicit operator bool() const { return value != 0; }
    friend bool operator==(const Handle&, const Handle&) = default;
};

using WindowHandle = Handle<struct WindowTag>;
using DcHandle = Handle<struct DcTag>;
using GdiObjectHandle = Handle<struct GdiObjectTag>;  // any object SelectObject/DeleteObject take
using FontHandle = Handle<struct FontTag>;
using BitmapHandle = Handle<struct BitmapTag>;
using IconHandle = Handle<struct IconTag>;
using MenuHandle = Handle<struct MenuTag>;
using MonitorHandle = Handle<struct MonitorTag>;
using PdhQueryHandle = Handle<struct PdhQueryTag>;
using PdhCounterHandle = Handle<struct PdhCounterTag>;
using MutexHandle = Handle<struct MutexTag>;
using PowerNotifyHandle = Handle<struct PowerNotifyTag>;
using WaitableTimerHandle = Handle<struct WaitableTimerTag>;
using AdapterHandle = Handle<struct AdapterTag>;  // D3DKMT_HANDLE, valid only during discovery

[[nodiscard]] inline GdiObjectHandle gdi_object(FontHandle h) { return GdiObjectHandle{h.value}; }
[[nodiscard]] inline GdiObjectHandle gdi_object(BitmapHandle h) { return GdiObjectHandle{h.value}; }

// Move-only owner of one handle: `Close(area, handle)` runs exactly once, on reset or destruction.
template <class H, class Area, void (*Close)(Area&, H)>
class Unique {
public:
    Unique() = default;
    Unique(Area& area, H handle) : area_(&area), handle_(handle) {}
    Unique(const Unique&) = delete;
    Unique& operator=(const Unique&) = delete;
    Unique(Unique&& other) noexcept : area_(other.area_), handle_(std::exchange(other.handle_, H{})) {}
    Unique& operator=(Unique&& other) noexcept {
        if (this != &other) {
            reset();
            area_ = other.area_;
            handle_ = std::exchange(other.handle_, H{});
        }
        return *this;
    }
    ~Unique() { reset(); }

    [[nodiscard]] H get() const { return handle_; }
    explicit operator bool() const { return static_cast<bool>(handle_); }
    // Gives up ownership without closing.
    [[nodiscard]] H release() { return std::exchange(handle_, H{}); }
    void reset() {
        if (handle_) Close(*area_, std::exchange(handle_, H{}));
    }
    void reset(Area& area, H handle) {
        reset();
        area_ = &area;
        handle_ = handle;
    }

private:
    Area* area_ = nullptr;
    H handle_{};
};

}  // namespace ondrivel
