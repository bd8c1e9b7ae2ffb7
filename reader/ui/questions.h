// Every message box and question of the reader goes through this interface, so that tests can
// answer from a script and check the exact texts.
#pragma once

#include <QString>
#include <QStringList>
#include <deque>

class QWidget;

namespace ui {

enum class MessageIcon { kInformation, kQuestion, kExclamation, kStop };

class Questions {
  public:
    virtual ~Questions() = default;
    // A Yes/No question; true for Yes.
    virtual bool Ask(const QString& text, const QString& caption, MessageIcon icon) = 0;
    // A message with an OK button.
    virtual void Inform(const QString& text, const QString& caption, MessageIcon icon) = 0;
};

// Message boxes on the screen, parented on the frame.
class MessageBoxQuestions : public Questions {
  public:
    explicit MessageBoxQuestions(QWidget* parent) : parent_(parent) {}
    bool Ask(const QString& text, const QString& caption, MessageIcon icon) override;
    void Inform(const QString& text, const QString& caption, MessageIcon icon) override;

  private:
    QWidget* parent_;
};

// Answers from a list (a question with no answer left is answered No) and records what was
// asked or said, one "caption: text" line each.
class ScriptedQuestions : public Questions {
  public:
    void Answer(bool yes) { answers_.push_back(yes); }
    bool Ask(const QString& text, const QString& caption, MessageIcon icon) override;
    void Inform(const QString& text, const QString& caption, MessageIcon icon) override;
    QStringList asked;  // questions
    QStringList told;   // messages

  private:
    std::deque<bool> answers_;
};

}  // namespace ui
