#include "platform/qt/qt_toolkit.h"

#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QFont>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/dispatch.h"
#include "platform/error.h"
#include "platform/qt/qt_drawing.h"
#include "platform/qt/qt_window.h"

namespace orbelind::platform::qt {

using detail::cursorShape;
using detail::qs;

// ---------------------------------------------------------------------------------------------

struct Application::Impl {
  // QApplication keeps these for its whole life.
  std::string name;
  int argc = 1;
  std::array<char*, 2> argv{};
  std::unique_ptr<QApplication> app;

  explicit Impl(const char* programName)
      : name(programName != nullptr && *programName != '\0' ? programName : "orbelind") {
    argv = {name.data(), nullptr};
    app = std::make_unique<QApplication>(argc, argv.data());
  }
};

Application::Application(const char* programName) : impl_(std::make_unique<Impl>(programName)) {}
Application::~Application() = default;

struct QtToolkit::State {
  const Text& text;
  std::string programTitle;
  std::optional<int> ended;
  std::vector<QPointer<QWidget>> windows;
  // What waits for the user, so that the end can close it. Qt's own quit is not used: it
  // would also refuse every later event loop of the process.
  std::vector<QPointer<QDialog>> boxes;
  QEventLoop* loop = nullptr;
  std::optional<int> layoutDpi;
};

QtToolkit::QtToolkit(const Text& text, std::string programTitle)
    : state_(
          std::make_unique<State>(State{text, std::move(programTitle), {}, {}, {}, nullptr, {}})) {
  if (QApplication::instance() == nullptr) throw Error("the window toolkit needs a QApplication");
  QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"), detail::sansSerifFallbacks());
  // The program decides when it ends: the close box, an export, a cancel.
  QApplication::setQuitOnLastWindowClosed(false);
}

QtToolkit::~QtToolkit() = default;

std::unique_ptr<ui::Window> QtToolkit::createWindow(const ui::FormSpec& form,
                                                    ui::FormEvents& events) {
  detail::MadeWindow made =
      detail::makeWindow(*this, state_->text, form, events, state_->layoutDpi);
  state_->windows.emplace_back(made.widget);
  return std::move(made.window);
}

void QtToolkit::setLayoutDpi(std::optional<int> dpi) {
  state_->layoutDpi = dpi;
}

void QtToolkit::setScreenPointer(ui::Pointer pointer) {
  if (pointer == ui::Pointer::Default) {
    while (QGuiApplication::overrideCursor() != nullptr)
      QGuiApplication::restoreOverrideCursor();
    return;
  }
  const QCursor cursor(cursorShape(pointer));
  if (QGuiApplication::overrideCursor() == nullptr) {
    QGuiApplication::setOverrideCursor(cursor);
  } else {
    QGuiApplication::changeOverrideCursor(cursor);
  }
}

namespace {

void waitForBox(QMessageBox& box, std::vector<QPointer<QDialog>>& boxes) {
  box.setTextFormat(Qt::PlainText);
  box.setObjectName(QStringLiteral("messageBox"));
  boxes.emplace_back(&box);
  box.exec();
  std::erase_if(boxes, [&box](const QPointer<QDialog>& open) { return !open || open == &box; });
}

}  // namespace

void QtToolkit::messageBox(std::string_view prompt, ui::MessageIcon icon, std::string_view title) {
  if (state_->ended) throw ui::ProgramEnd(*state_->ended);
  QMessageBox box(
      icon == ui::MessageIcon::Critical ? QMessageBox::Critical : QMessageBox::Information,
      qs(title), qs(prompt), QMessageBox::Ok);
  waitForBox(box, state_->boxes);
  // The program may have ended while the box waited; the caller must not go on then.
  if (state_->ended) throw ui::ProgramEnd(*state_->ended);
}

int QtToolkit::run(const std::function<void()>& entry) {
  deliver(entry);
  if (state_->ended) return *state_->ended;
  QEventLoop loop;
  state_->loop = &loop;
  loop.exec();
  state_->loop = nullptr;
  return state_->ended.value_or(0);
}

void QtToolkit::deliver(const std::function<void()>& handler) {
  if (state_->ended) return;
  const std::optional<std::string> failure =
      ui::dispatch(handler, [this](int status) { finish(status); });
  if (!failure) return;
  // No event may reach the window code while the user reads the failure.
  state_->ended = ui::kExitUnexpectedFailure;
  for (const auto& window : state_->windows) {
    if (window) window->setEnabled(false);
  }
  setScreenPointer(ui::Pointer::Default);
  QMessageBox box(QMessageBox::Critical, qs(state_->programTitle), qs(*failure), QMessageBox::Ok);
  waitForBox(box, state_->boxes);
  finish(ui::kExitUnexpectedFailure);
}

std::optional<int> QtToolkit::exitStatus() const {
  return state_->ended;
}

void QtToolkit::finish(int status) {
  if (!state_->ended) state_->ended = status;
  setScreenPointer(ui::Pointer::Default);
  for (const auto& box : state_->boxes) {
    if (box) box->done(QDialog::Rejected);
  }
  for (const auto& window : state_->windows) {
    if (window) window->hide();
  }
  if (state_->loop != nullptr) state_->loop->exit(*state_->ended);
}

}  // namespace orbelind::platform::qt