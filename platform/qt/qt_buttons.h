#pragma once

// Inside the Qt toolkit: command buttons, labels, pictures and shapes.
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <functional>
#include <string>
#include <string_view>

#include "platform/form.h"
#include "platform/qt/qt_controls.h"
#include "platform/qt/qt_drawing.h"

namespace orbelind::platform::qt::detail {

// A label that reports a click (mouse released over it), for picture boxes.
class ClickableLabel : public QLabel {
 public:
  using QLabel::QLabel;
  std::function<void()> onClick;

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    QLabel::mouseReleaseEvent(event);
    if (onClick && event->button() == Qt::LeftButton &&
        rect().contains(event->position().toPoint())) {
      onClick();
    }
  }
};

class LabelAdapter final : public WidgetControl<ui::Label> {
 public:
  LabelAdapter(QLabel* label, const ui::ControlSpec& described)
      : WidgetControl(label, described.visible), label_(label) {
    label_->setTextFormat(Qt::PlainText);
    label_->setWordWrap(true);
    label_->setAlignment(alignment(described.alignment) | Qt::AlignTop);
    label_->setAutoFillBackground(!described.transparent);
    setCaption(described.caption);
  }
  [[nodiscard]] std::string caption() const override { return caption_; }
  void setCaption(std::string_view caption) override {
    caption_ = caption;
    label_->setText(qs(ui::withoutAccessKey(caption_)));
  }

 private:
  QLabel* label_;
  std::string caption_;
};

// The caption lies in a label of its own so that a long caption wraps as on the host.
class ButtonAdapter final : public WidgetControl<ui::CommandButton> {
 public:
  ButtonAdapter(QPushButton* button, const ui::ControlSpec& described)
      : WidgetControl(button, described.visible), button_(button), text_(new QLabel(button)) {
    text_->setTextFormat(Qt::PlainText);
    text_->setWordWrap(true);
    text_->setAlignment(Qt::AlignCenter);
    text_->setAttribute(Qt::WA_TransparentForMouseEvents);
    text_->setGeometry(button->rect().adjusted(1, 1, -1, -1));
    setCaption(described.caption);
  }
  [[nodiscard]] std::string caption() const override { return caption_; }
  void setCaption(std::string_view caption) override {
    caption_ = caption;
    text_->setText(qs(ui::withoutAccessKey(caption_)));
    // The caption lies in a label of its own: the button would have no name of its own.
    button_->setAccessibleName(text_->text());
  }

 private:
  QPushButton* button_;
  QLabel* text_;
  std::string caption_;
};

template <typename Contract>
class PictureAdapter final : public WidgetControl<Contract> {
 public:
  PictureAdapter(QLabel* label, const ui::ControlSpec& described)
      : WidgetControl<Contract>(label, described.visible), label_(label) {
    label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    if (described.picture) setPicture(*described.picture);
  }
  void setPicture(const ui::Picture& picture) override { label_->setPixmap(pixmapAtDpi(picture)); }

 private:
  QLabel* label_;
};

class ShapeAdapter final : public WidgetControl<ui::Shape> {
 public:
  ShapeAdapter(QWidget* widget, const ui::ControlSpec& described)
      : WidgetControl(widget, described.visible) {}
};

}  // namespace orbelind::platform::qt::detail
