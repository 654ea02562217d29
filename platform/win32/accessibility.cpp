#include "platform/win32/accessibility.h"

#include <windows.h>
// Needs the types of <windows.h>.
#include <commctrl.h>
#include <oleacc.h>

#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/form.h"
#include "platform/win32/utf16.h"
#include "platform/win32/win32_window.h"

namespace orbelind::platform::win32::detail {

// The windows whose objects are ours, and whether the form still lives: objects that a client
// still holds after the form is gone answer that they are disconnected.
struct Accessibility::Impl {
  FormWindow* form = nullptr;
  // Every object handed out shares it; null once the form is gone.
  std::shared_ptr<Impl*> owner;
  bool comStarted = false;
};

namespace {

using ui::ControlKind;
using ui::ControlSpec;

// What the object of one window is about.
enum class Subject { Surface, Button, Tabs, List, Tree };

// One child of a surface: a window of its own, or a control the surface paints.
struct Entry {
  HWND window = nullptr;
  const ControlSpec* control = nullptr;
};

bool isClient(LPARAM objectId) {
  return static_cast<LONG>(static_cast<DWORD>(objectId)) == OBJID_CLIENT;
}

BSTR bstr(const std::wstring& text) {
  return SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

std::wstring shown(std::string_view caption) {
  return widen(ui::withoutAccessKey(caption));
}

// The letter after a single "&", as "Alt+l"; empty when the caption has none.
std::wstring accessKey(std::string_view caption) {
  for (std::size_t i = 0; i + 1 < caption.size(); ++i) {
    if (caption[i] != '&') continue;
    if (caption[i + 1] == '&') {
      ++i;
      continue;
    }
    std::size_t length = 1;
    const auto lead = static_cast<unsigned char>(caption[i + 1]);
    if (lead >= 0xF0) {
      length = 4;
    } else if (lead >= 0xE0) {
      length = 3;
    } else if (lead >= 0xC0) {
      length = 2;
    }
    return L"Alt+" + widen(caption.substr(i + 1, length));
  }
  return {};
}

RECT toScreen(HWND window, RECT rect) {
  POINT corners[2] = {{rect.left, rect.top}, {rect.right, rect.bottom}};
  MapWindowPoints(window, nullptr, corners, 2);
  return {corners[0].x, corners[0].y, corners[1].x, corners[1].y};
}

// A COM object ends through Release, never through a pointer to its interface.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class Accessible final : public IAccessible {
 public:
  Accessible(std::shared_ptr<Accessibility::Impl*> owner, HWND window, Subject subject,
             std::string control)
      : owner_(std::move(owner)),
        window_(window),
        subject_(subject),
        control_(std::move(control)) {}
  virtual ~Accessible() = default;
  Accessible(const Accessible&) = delete;
  Accessible& operator=(const Accessible&) = delete;

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(riid, __uuidof(IUnknown)) || IsEqualIID(riid, __uuidof(IDispatch)) ||
        IsEqualIID(riid, __uuidof(IAccessible))) {
      *object = static_cast<IAccessible*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  // IDispatch: clients of Active Accessibility call the methods directly.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (count == nullptr) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT /*index*/, LCID /*locale*/,
                                        ITypeInfo** info) override {
    if (info != nullptr) *info = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID /*riid*/, LPOLESTR* /*names*/, UINT /*count*/,
                                          LCID /*locale*/, DISPID* /*ids*/) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID /*member*/, REFIID /*riid*/, LCID /*locale*/,
                                   WORD /*flags*/, DISPPARAMS* /*parameters*/, VARIANT* /*result*/,
                                   EXCEPINFO* /*exception*/, UINT* /*badArgument*/) override {
    return E_NOTIMPL;
  }

  // IAccessible
  HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override {
    return guard(parent, [&] {
      *parent = nullptr;
      return AccessibleObjectFromWindow(window_, static_cast<DWORD>(OBJID_WINDOW),
                                        __uuidof(IDispatch), reinterpret_cast<void**>(parent));
    });
  }
  HRESULT STDMETHODCALLTYPE get_accChildCount(LONG* count) override {
    return guard(count, [&] {
      *count = childCount();
      return S_OK;
    });
  }
  HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** object) override {
    return guard(object, [&] {
      *object = nullptr;
      const LONG id = childId(child);
      if (id <= 0 || id > childCount()) return E_INVALIDARG;
      if (subject_ != Subject::Surface) return S_FALSE;  // items are simple elements
      const Entry entry = entries()[static_cast<std::size_t>(id - 1)];
      if (entry.window == nullptr) return S_FALSE;
      return AccessibleObjectFromWindow(entry.window, static_cast<DWORD>(OBJID_WINDOW),
                                        __uuidof(IDispatch), reinterpret_cast<void**>(object));
    });
  }
  HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) override {
    return guard(name, [&] {
      *name = nullptr;
      const std::optional<std::wstring> text = nameOf(childId(child));
      if (!text) return E_INVALIDARG;
      if (text->empty()) return S_FALSE;
      *name = bstr(*text);
      return *name == nullptr ? E_OUTOFMEMORY : S_OK;
    });
  }
  HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* value) override {
    return guard(value, [&] {
      *value = nullptr;
      return valid(childId(child)) ? S_FALSE : E_INVALIDARG;
    });
  }
  HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* description) override {
    return guard(description, [&] {
      *description = nullptr;
      return valid(childId(child)) ? S_FALSE : E_INVALIDARG;
    });
  }
  HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* role) override {
    return guard(role, [&] {
      VariantInit(role);
      const LONG id = childId(child);
      if (!valid(id)) return E_INVALIDARG;
      role->vt = VT_I4;
      role->lVal = roleOf(id);
      return S_OK;
    });
  }
  HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* state) override {
    return guard(state, [&] {
      VariantInit(state);
      const LONG id = childId(child);
      if (!valid(id)) return E_INVALIDARG;
      state->vt = VT_I4;
      state->lVal = stateOf(id);
      return S_OK;
    });
  }
  HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT /*child*/, BSTR* help) override {
    if (help != nullptr) *help = nullptr;
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT /*child*/, LONG* topic) override {
    if (file != nullptr) *file = nullptr;
    if (topic != nullptr) *topic = 0;
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT child, BSTR* shortcut) override {
    return guard(shortcut, [&] {
      *shortcut = nullptr;
      const LONG id = childId(child);
      if (!valid(id)) return E_INVALIDARG;
      if (id != CHILDID_SELF || subject_ == Subject::Surface) return S_FALSE;
      const ControlSpec* label = subject_ == Subject::Button ? descriptionOf(control_) : labelOf();
      if (label == nullptr) return S_FALSE;
      const std::wstring key = accessKey(caption(label->name));
      if (key.empty()) return S_FALSE;
      *shortcut = bstr(key);
      return S_OK;
    });
  }
  HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* focus) override {
    return guard(focus, [&] {
      VariantInit(focus);
      const HWND focused = GetFocus();
      if (focused == nullptr) return S_FALSE;
      if (subject_ == Subject::Surface) {
        for (const Entry& entry : entries()) {
          if (entry.window != nullptr &&
              (entry.window == focused || IsChild(entry.window, focused) != 0)) {
            focus->vt = VT_DISPATCH;
            return AccessibleObjectFromWindow(entry.window, static_cast<DWORD>(OBJID_WINDOW),
                                              __uuidof(IDispatch),
                                              reinterpret_cast<void**>(&focus->pdispVal));
          }
        }
        if (focused == window_) {
          focus->vt = VT_I4;
          focus->lVal = CHILDID_SELF;
        }
        return focus->vt == VT_EMPTY ? S_FALSE : S_OK;
      }
      if (focused != window_) return S_FALSE;
      focus->vt = VT_I4;
      focus->lVal = currentItem();
      return S_OK;
    });
  }
  HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* selection) override {
    return guard(selection, [&] {
      VariantInit(selection);
      if (subject_ != Subject::List) return S_FALSE;
      const LONG current = currentItem();
      if (current == CHILDID_SELF) return S_FALSE;
      selection->vt = VT_I4;
      selection->lVal = current;
      return S_OK;
    });
  }
  HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* action) override {
    return guard(action, [&] {
      *action = nullptr;
      const LONG id = childId(child);
      if (!valid(id)) return E_INVALIDARG;
      if (subject_ == Subject::Tabs && id != CHILDID_SELF) {
        *action = bstr(L"Basculer");
        return S_OK;
      }
      if (subject_ != Subject::Button || id != CHILDID_SELF) return S_FALSE;
      *action = bstr(L"Appuyer");
      return S_OK;
    });
  }
  HRESULT STDMETHODCALLTYPE accSelect(LONG /*flags*/, VARIANT /*child*/) override {
    return DISP_E_MEMBERNOTFOUND;
  }
  HRESULT STDMETHODCALLTYPE accLocation(LONG* left, LONG* top, LONG* width, LONG* height,
                                        VARIANT child) override {
    if (left == nullptr || top == nullptr || width == nullptr || height == nullptr) {
      return E_POINTER;
    }
    *left = *top = *width = *height = 0;
    return guard(left, [&] {
      const LONG id = childId(child);
      if (!valid(id)) return E_INVALIDARG;
      const std::optional<RECT> place = locationOf(id);
      if (!place) return S_FALSE;
      const RECT screen = toScreen(window_, *place);
      *left = screen.left;
      *top = screen.top;
      *width = screen.right - screen.left;
      *height = screen.bottom - screen.top;
      return S_OK;
    });
  }
  HRESULT STDMETHODCALLTYPE accNavigate(LONG /*direction*/, VARIANT /*start*/,
                                        VARIANT* end) override {
    if (end != nullptr) VariantInit(end);
    return DISP_E_MEMBERNOTFOUND;
  }
  HRESULT STDMETHODCALLTYPE accHitTest(LONG x, LONG y, VARIANT* hit) override {
    return guard(hit, [&] {
      VariantInit(hit);
      POINT at{x, y};
      ScreenToClient(window_, &at);
      RECT client{};
      GetClientRect(window_, &client);
      if (PtInRect(&client, at) == 0) return S_FALSE;
      // The topmost child under the point: later children lie over earlier ones.
      for (LONG id = childCount(); id >= 1; --id) {
        if ((stateOf(id) & (STATE_SYSTEM_INVISIBLE | STATE_SYSTEM_OFFSCREEN)) != 0) continue;
        const std::optional<RECT> place = locationOf(id);
        if (!place || PtInRect(&*place, at) == 0) continue;
        if (subject_ == Subject::Surface) {
          const Entry entry = entries()[static_cast<std::size_t>(id - 1)];
          if (entry.window != nullptr) {
            hit->vt = VT_DISPATCH;
            return AccessibleObjectFromWindow(entry.window, static_cast<DWORD>(OBJID_WINDOW),
                                              __uuidof(IDispatch),
                                              reinterpret_cast<void**>(&hit->pdispVal));
          }
        }
        hit->vt = VT_I4;
        hit->lVal = id;
        return S_OK;
      }
      hit->vt = VT_I4;
      hit->lVal = CHILDID_SELF;
      return S_OK;
    });
  }
  HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override {
    VARIANT* none = &child;
    return guard(none, [&] {
      const LONG id = childId(child);
      if (subject_ == Subject::Tabs && id > 0 && id <= childCount()) {
        // The page chosen as by the user, with the same notifications, once the call returned.
        PostMessageW(window_, TCM_SETCURFOCUS, static_cast<WPARAM>(id - 1), 0);
        return S_OK;
      }
      if (subject_ != Subject::Button || id != CHILDID_SELF) {
        return DISP_E_MEMBERNOTFOUND;
      }
      // Pressed as by the user, once the client's call has returned.
      PostMessageW(window_, BM_CLICK, 0, 0);
      return S_OK;
    });
  }
  HRESULT STDMETHODCALLTYPE put_accName(VARIANT /*child*/, BSTR /*name*/) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE put_accValue(VARIANT /*child*/, BSTR /*value*/) override {
    return E_NOTIMPL;
  }

 private:
  // Runs `body` when the form still lives and `out` is a place to answer in; nothing escapes
  // into the client's frames.
  template <typename Out, typename Body>
  HRESULT guard(Out* out, Body body) {
    if (out == nullptr) return E_POINTER;
    if (*owner_ == nullptr || IsWindow(window_) == 0) return RPC_E_DISCONNECTED;
    try {
      return body();
    } catch (...) {
      return E_FAIL;
    }
  }

  [[nodiscard]] FormWindow& form() const { return *(*owner_)->form; }

  static LONG childId(const VARIANT& child) {
    if (child.vt == VT_I4) return child.lVal;
    if (child.vt == VT_I2) return child.iVal;
    return -1;
  }
  [[nodiscard]] bool valid(LONG id) const {
    return id == CHILDID_SELF || (id > 0 && id <= childCount());
  }

  [[nodiscard]] const ControlSpec* descriptionOf(std::string_view name) const {
    const std::optional<ControlPlace> place = form().place(name);
    return place ? place->description : nullptr;
  }
  [[nodiscard]] std::string caption(std::string_view name) const {
    const std::optional<ControlPlace> place = form().place(name);
    return place ? place->caption : std::string();
  }
  [[nodiscard]] const ControlSpec* labelOf() const {
    const ControlSpec* own = descriptionOf(control_);
    return own == nullptr || own->labelledBy.empty() ? nullptr : descriptionOf(own->labelledBy);
  }

  // The children of a surface, in the form's order: its windows, with a tab control's pages
  // after it, and the labels it paints. Pictures and shapes hold no text.
  [[nodiscard]] std::vector<Entry> entries() const {
    std::vector<Entry> found;
    for (const ControlSpec& described : form().form().controls) {
      const std::optional<ControlPlace> place = form().place(described.name);
      if (!place || place->container != window_) continue;
      if (place->handle != nullptr) {
        found.push_back({place->handle, place->description});
      } else if (described.kind == ControlKind::Label) {
        found.push_back({nullptr, place->description});
      }
      if (described.kind == ControlKind::TabControl) {
        for (std::size_t i = 0; i < described.pages.size(); ++i) {
          if (const HWND page = form().page(described.name, static_cast<std::int32_t>(i))) {
            found.push_back({page, nullptr});
          }
        }
      }
    }
    return found;
  }

  [[nodiscard]] LONG childCount() const {
    switch (subject_) {
      case Subject::Surface:
        return static_cast<LONG>(entries().size());
      case Subject::Button:
        return 0;
      case Subject::Tabs:
        return static_cast<LONG>(SendMessageW(window_, TCM_GETITEMCOUNT, 0, 0));
      case Subject::List:
        return form().listBox(control_).count();
      case Subject::Tree:
        return form().treeView(control_).nodeCount();
    }
    return 0;
  }

  // The 1-based item the caret is on, CHILDID_SELF when none is.
  [[nodiscard]] LONG currentItem() const {
    if (subject_ == Subject::List) return form().listBox(control_).currentIndex() + 1;
    if (subject_ == Subject::Tree) return form().treeView(control_).selectedNode();
    if (subject_ == Subject::Tabs) return form().tabControl(control_).currentPage() + 1;
    return CHILDID_SELF;
  }

  // The page's caption when the surface is a page; the form's caption for its window.
  [[nodiscard]] std::wstring surfaceName() const {
    for (const ControlSpec& described : form().form().controls) {
      if (described.kind != ControlKind::TabControl) continue;
      for (std::size_t i = 0; i < described.pages.size(); ++i) {
        if (form().page(described.name, static_cast<std::int32_t>(i)) == window_) {
          return shown(described.pages[i]);
        }
      }
    }
    return window_ == form().handle() ? widen(form().form().caption) : std::wstring();
  }

  [[nodiscard]] std::optional<std::wstring> nameOf(LONG id) const {
    if (!valid(id)) return std::nullopt;
    if (id == CHILDID_SELF) {
      if (subject_ == Subject::Surface) return surfaceName();
      if (subject_ == Subject::Button) return shown(caption(control_));
      const ControlSpec* label = labelOf();
      return label == nullptr ? std::wstring() : shown(caption(label->name));
    }
    switch (subject_) {
      case Subject::Surface: {
        const Entry entry = entries()[static_cast<std::size_t>(id - 1)];
        if (entry.window != nullptr) return std::nullopt;  // its own object tells
        return shown(caption(entry.control->name));
      }
      case Subject::Button:
        break;
      case Subject::Tabs: {
        const ControlSpec* own = descriptionOf(control_);
        if (own == nullptr || static_cast<std::size_t>(id) > own->pages.size()) break;
        return shown(own->pages[static_cast<std::size_t>(id - 1)]);
      }
      case Subject::List:
        return widen(form().listBox(control_).item(id - 1));
      case Subject::Tree:
        return widen(form().treeView(control_).nodeText(id));
    }
    return std::nullopt;
  }

  [[nodiscard]] LONG roleOf(LONG id) const {
    if (id == CHILDID_SELF) {
      switch (subject_) {
        case Subject::Surface:
          return window_ == form().handle() ? ROLE_SYSTEM_CLIENT : ROLE_SYSTEM_PROPERTYPAGE;
        case Subject::Button:
          return ROLE_SYSTEM_PUSHBUTTON;
        case Subject::Tabs:
          return ROLE_SYSTEM_PAGETABLIST;
        case Subject::List:
          return ROLE_SYSTEM_LIST;
        case Subject::Tree:
          return ROLE_SYSTEM_OUTLINE;
      }
    }
    switch (subject_) {
      case Subject::Surface:
        return entries()[static_cast<std::size_t>(id - 1)].window != nullptr
                   ? ROLE_SYSTEM_WINDOW
                   : ROLE_SYSTEM_STATICTEXT;
      case Subject::Button:
        break;
      case Subject::Tabs:
        return ROLE_SYSTEM_PAGETAB;
      case Subject::List:
        return ROLE_SYSTEM_LISTITEM;
      case Subject::Tree:
        return ROLE_SYSTEM_OUTLINEITEM;
    }
    return ROLE_SYSTEM_CLIENT;
  }

  [[nodiscard]] LONG stateOf(LONG id) const {
    LONG state = 0;
    if (IsWindowVisible(window_) == 0) state |= STATE_SYSTEM_INVISIBLE;
    const bool focused = GetFocus() == window_;
    if (id == CHILDID_SELF) {
      if (subject_ != Subject::Surface) {
        state |= STATE_SYSTEM_FOCUSABLE;
        if (focused) state |= STATE_SYSTEM_FOCUSED;
      }
      if (subject_ == Subject::Button &&
          (SendMessageW(window_, BM_GETSTATE, 0, 0) & BST_PUSHED) != 0) {
        state |= STATE_SYSTEM_PRESSED;
      }
      return state;
    }
    switch (subject_) {
      case Subject::Surface: {
        const Entry entry = entries()[static_cast<std::size_t>(id - 1)];
        if (entry.window != nullptr) {
          if (IsWindowVisible(entry.window) == 0) state |= STATE_SYSTEM_INVISIBLE;
        } else {
          const std::optional<ControlPlace> place = form().place(entry.control->name);
          if (!place || !place->shown || covered(id)) state |= STATE_SYSTEM_INVISIBLE;
          state |= STATE_SYSTEM_READONLY;
        }
        return state;
      }
      case Subject::Button:
        return state;
      case Subject::Tabs: {
        state |= STATE_SYSTEM_SELECTABLE | STATE_SYSTEM_FOCUSABLE;
        if (currentItem() == id) {
          state |= STATE_SYSTEM_SELECTED;
          if (focused) state |= STATE_SYSTEM_FOCUSED;
        }
        return state;
      }
      case Subject::List:
      case Subject::Tree: {
        state |= STATE_SYSTEM_SELECTABLE | STATE_SYSTEM_FOCUSABLE;
        const bool current = currentItem() == id;
        if (current && focused) state |= STATE_SYSTEM_FOCUSED;
        if (subject_ == Subject::List) {
          if (current) state |= STATE_SYSTEM_SELECTED;
        } else {
          // The node's mark is what the user chooses here; the caret only moves through them.
          const ControlSpec* own = descriptionOf(control_);
          if (own != nullptr && own->markImage != 0 &&
              form().treeView(control_).nodeImage(id) == own->markImage) {
            state |= STATE_SYSTEM_SELECTED | STATE_SYSTEM_CHECKED;
          }
        }
        if (!locationOf(id)) state |= STATE_SYSTEM_OFFSCREEN;
        return state;
      }
    }
    return state;
  }

  // A painted label that a window shown above it hides whole, as the tree hides the search
  // notices once filled: no one can see it, so no one should hear it.
  [[nodiscard]] bool covered(LONG id) const {
    const std::vector<Entry> all = entries();
    const std::optional<ControlPlace> place =
        form().place(all[static_cast<std::size_t>(id - 1)].control->name);
    if (!place) return false;
    for (std::size_t above = static_cast<std::size_t>(id); above < all.size(); ++above) {
      const HWND window = all[above].window;
      if (window == nullptr || IsWindowVisible(window) == 0) continue;
      RECT frame{};
      GetWindowRect(window, &frame);
      MapWindowPoints(nullptr, window_, reinterpret_cast<POINT*>(&frame), 2);
      RECT both{};
      UnionRect(&both, &frame, &place->rect);
      if (EqualRect(&both, &frame) != 0) return true;
    }
    return false;
  }

  // In the client coordinates of the object's window; nothing for an item scrolled out of
  // sight.
  [[nodiscard]] std::optional<RECT> locationOf(LONG id) const {
    RECT client{};
    GetClientRect(window_, &client);
    if (id == CHILDID_SELF) return client;
    switch (subject_) {
      case Subject::Surface: {
        const Entry entry = entries()[static_cast<std::size_t>(id - 1)];
        if (entry.window != nullptr) {
          RECT frame{};
          GetWindowRect(entry.window, &frame);
          MapWindowPoints(nullptr, window_, reinterpret_cast<POINT*>(&frame), 2);
          return frame;
        }
        const std::optional<ControlPlace> place = form().place(entry.control->name);
        if (!place) return std::nullopt;
        return place->rect;
      }
      case Subject::Button:
        break;
      case Subject::Tabs: {
        RECT tab{};
        if (SendMessageW(window_, TCM_GETITEMRECT, static_cast<WPARAM>(id - 1),
                         reinterpret_cast<LPARAM>(&tab)) == FALSE) {
          return std::nullopt;
        }
        return tab;
      }
      case Subject::List: {
        RECT item{};
        if (SendMessageW(window_, LB_GETITEMRECT, static_cast<WPARAM>(id - 1),
                         reinterpret_cast<LPARAM>(&item)) == LB_ERR) {
          return std::nullopt;
        }
        RECT seen{};
        if (IntersectRect(&seen, &item, &client) == 0) return std::nullopt;
        return item;
      }
      case Subject::Tree: {
        // Only the nodes in sight have a place: a walk through them finds the one asked for.
        auto node = reinterpret_cast<HTREEITEM>(
            SendMessageW(window_, TVM_GETNEXTITEM, TVGN_FIRSTVISIBLE, 0));
        for (int seen = 0; node != nullptr && seen < 1000; ++seen) {
          TVITEMW item{};
          item.mask = TVIF_PARAM | TVIF_HANDLE;
          item.hItem = node;
          SendMessageW(window_, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
          RECT place{};
          // The message takes the node in the rectangle's first bytes.
          std::memcpy(&place, &node, sizeof node);
          if (SendMessageW(window_, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&place)) ==
              FALSE) {
            return std::nullopt;  // below the last node in sight
          }
          if (item.lParam == id) {
            RECT inside{};
            if (IntersectRect(&inside, &place, &client) == 0) return std::nullopt;
            return place;
          }
          node = reinterpret_cast<HTREEITEM>(SendMessageW(
              window_, TVM_GETNEXTITEM, TVGN_NEXTVISIBLE, reinterpret_cast<LPARAM>(node)));
        }
        return std::nullopt;
      }
    }
    return std::nullopt;
  }

  std::shared_ptr<Accessibility::Impl*> owner_;
  HWND window_;
  Subject subject_;
  std::string control_;  // the list box or tree view
  ULONG references_ = 1;
};
#pragma GCC diagnostic pop

}  // namespace

Accessibility::Accessibility(FormWindow& form) : impl_(std::make_unique<Impl>()) {
  impl_->form = &form;
  impl_->owner = std::make_shared<Impl*>(impl_.get());
  // The objects go to their clients through COM, which this thread must have joined.
  const HRESULT joined = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  impl_->comStarted = SUCCEEDED(joined);
}

Accessibility::~Accessibility() {
  *impl_->owner = nullptr;
  if (impl_->comStarted) CoUninitialize();
}

std::optional<LRESULT> Accessibility::answer(HWND hwnd, WPARAM wParam, LPARAM lParam) {
  if (!isClient(lParam)) return std::nullopt;
  FormWindow& form = *impl_->form;
  std::optional<Subject> subject;
  std::string control;
  if (hwnd == form.handle()) subject = Subject::Surface;
  for (const ControlSpec& described : form.form().controls) {
    if (subject) break;
    const std::optional<ControlPlace> place = form.place(described.name);
    if (!place) continue;
    if (described.kind == ControlKind::TabControl) {
      for (std::size_t i = 0; i < described.pages.size(); ++i) {
        if (form.page(described.name, static_cast<std::int32_t>(i)) == hwnd) {
          subject = Subject::Surface;
        }
      }
    }
    if (place->handle != hwnd || subject) continue;
    control = described.name;
    switch (described.kind) {
      case ControlKind::CommandButton:
        subject = Subject::Button;
        break;
      case ControlKind::TabControl:
        subject = Subject::Tabs;
        break;
      case ControlKind::ListBox:
        subject = Subject::List;
        break;
      case ControlKind::TreeView:
        subject = Subject::Tree;
        break;
      default:
        return std::nullopt;
    }
  }
  if (!subject) return std::nullopt;
  auto* object = new (std::nothrow) Accessible(impl_->owner, hwnd, *subject, control);
  if (object == nullptr) return std::nullopt;
  const LRESULT result = LresultFromObject(__uuidof(IAccessible), wParam, object);
  object->Release();
  return result;
}

}  // namespace orbelind::platform::win32::detail
