// The window moved to a screen of another resolution (WM_DPICHANGED): a program aware of each
// screen's resolution lays itself out again, or it keeps its pixels, half its size on a
// screen twice as fine.
#include <windows.h>
// Needs the types of <windows.h>.
#include <commctrl.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/layout.h"
#include "platform/win32/win32_controls.h"
#include "platform/win32/win32_window.h"

namespace orbelind::platform::win32::detail {
namespace {

RECT rectOf(const ui::Rect& rect) {
  return {rect.left, rect.top, rect.left + rect.width, rect.top + rect.height};
}

}  // namespace

void FormWindow::rescale(int dpi, const RECT& suggested) {
  if (dpi > 0 && dpi != dpi_) {
    dpi_ = dpi;
    layout_ = ui::layOut(form_, dpi_);
    keyboard_ = std::make_unique<ui::Keyboard>(layout_);
    // The fonts at the new resolution replace the old ones once no control uses those.
    std::map<std::pair<std::string, double>, HFONT> before;
    before.swap(fonts_);
    std::vector<HIMAGELIST> oldLists;
    for (Adapter* control : order_) {
      const ui::ControlSpec& described = control->description();
      if (described.kind == ui::ControlKind::ImageList) {
        if (const HIMAGELIST old = static_cast<ImageListAdapter*>(control)->rescale(dpi_)) {
          oldLists.push_back(old);
        }
        continue;
      }
      const ui::PlacedControl* placed = layout_.find(described.name);
      if (placed == nullptr) continue;
      const RECT rect = rectOf(placed->local);
      control->place(rect);
      if (control->handle() != nullptr) {
        SendMessageW(control->handle(), WM_SETFONT, reinterpret_cast<WPARAM>(font(described.font)),
                     FALSE);
      }
      switch (described.kind) {
        case ui::ControlKind::TabControl: {
          auto& tabs = *static_cast<TabAdapter*>(control);
          const ui::PlacedTabs& strip = *layout_.findTabs(described.name);
          sizeTabs(control->handle(), strip);
          for (const auto& page : tabs.pages) {
            SetWindowPos(page->hwnd, nullptr, rect.left + strip.pages.left,
                         rect.top + strip.pages.top, strip.pages.width, strip.pages.height,
                         SWP_NOZORDER | SWP_NOACTIVATE);
          }
          break;
        }
        case ui::ControlKind::Image:
          static_cast<PictureAdapter<ui::Image>*>(control)->rescale(dpi_);
          break;
        case ui::ControlKind::PictureBox:
          static_cast<PictureAdapter<ui::PictureBox>*>(control)->rescale(dpi_);
          break;
        case ui::ControlKind::ListBox:
          static_cast<ListBoxAdapter*>(control)->remeasure();
          break;
        case ui::ControlKind::TreeView: {
          const auto found = controls_.find(described.imageList);
          auto* images = found == controls_.end()
                             ? nullptr
                             : dynamic_cast<ImageListAdapter*>(found->second.get());
          if (images != nullptr) {
            TreeView_SetImageList(control->handle(), images->handle(), TVSIL_NORMAL);
          }
          break;
        }
        default:
          break;
      }
    }
    for (const HIMAGELIST old : oldLists)
      ImageList_Destroy(old);
    for (const auto& [key, old] : before)
      DeleteObject(old);
  }
  // Where the system suggests, with the client area the layout has at this resolution.
  const auto style = static_cast<DWORD>(GetWindowLongW(top_, GWL_STYLE));
  const auto exStyle = static_cast<DWORD>(GetWindowLongW(top_, GWL_EXSTYLE));
  RECT frame{0, 0, layout_.clientWidth, layout_.clientHeight};
  adjustForDpi(frame, style, exStyle, dpi_);
  SetWindowPos(top_, nullptr, suggested.left, suggested.top, frame.right - frame.left,
               frame.bottom - frame.top, SWP_NOZORDER | SWP_NOACTIVATE);
  // A system that draws the frame at another resolution than it reports (Wine keeps its own)
  // leaves another client area: the frame takes the difference.
  RECT client{};
  GetClientRect(top_, &client);
  if (client.right != layout_.clientWidth || client.bottom != layout_.clientHeight) {
    SetWindowPos(top_, nullptr, 0, 0, frame.right - frame.left + layout_.clientWidth - client.right,
                 frame.bottom - frame.top + layout_.clientHeight - client.bottom,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  RedrawWindow(top_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_FRAME);
}

}  // namespace orbelind::platform::win32::detail
