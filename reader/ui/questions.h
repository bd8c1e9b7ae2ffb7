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
    // A choice among `buttons` (the last one is the answer of Escape); the index chosen.
    virtual int Choose(const QString& text, const QString& caption, MessageIcon icon,
                       const QStringList& buttons) = 0;
};

// Message boxes on the screen, parented on the frame.
class MessageBoxQuestions : public Questions {
  public:
    explicit MessageBoxQuestions(QWidget* parent) : parent_(parent) {}
    bool Ask(const QString& text, const QString& caption, MessageIcon icon) override;
    void Inform(const QString& text, const QString& caption, MessageIcon icon) override;
    int Choose(const QString& text, const QString& caption, MessageIcon icon,
               const QStringList& buttons) override;

  private:
    int Scale() const;  // of the window the boxes are parented on

    QWidget* parent_;
};

// Answers from lists (a question with no answer left is answered No, a choice with its last
// button) and records what was asked or said, one "caption: text" line each.
class ScriptedQuestions : public Questions {
  public:
    void Answer(bool yes) { answers_.push_back(yes); }
    void AnswerChoice(const QString& button) { choices_.push_back(button); }
    bool Ask(const QString& text, const QString& caption, MessageIcon icon) override;
    void Inform(const QString& text, const QString& caption, MessageIcon icon) override;
    int Choose(const QString& text, const QString& caption, MessageIcon icon,
               const QStringList& buttons) override;
    QStringList asked;  // questions and choices
    QStringList told;   // messages

  private:
    std::deque<bool> answers_;
    std::deque<QString> choices_;
};

}  // namespace ui
