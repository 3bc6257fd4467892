#pragma once
// A list the user chooses an entry of, by the mouse or by the keys alike.
#include <QListWidget>

namespace platform::ui {

// `chosen` follows a click on an entry and every move of the current entry by the keyboard
// (arrows, Home, End, Page keys, typing an entry's first letters); a change made by code says
// nothing, so a caller that selects an entry itself decides whether that counts as a choice.
class ChoiceList : public QListWidget {
    Q_OBJECT
public:
    explicit ChoiceList(QWidget* parent = nullptr);

signals:
    void chosen();

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace platform::ui
