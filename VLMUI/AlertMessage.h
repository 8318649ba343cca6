// The system's one description of a modal alert (title, message, closing button, optional action button),
// and the observable slot a window or view model keeps it in: setting a message shows the alert, closing it
// by either button clears the slot. Main thread only.
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace vlm {

struct AlertMessage {
    AlertMessage(QString title = {}, QString message = {}, QString dismissButton = QStringLiteral("OK"),
                 std::optional<QString> actionButton = std::nullopt, std::function<void()> action = {})
        : title(std::move(title)), message(std::move(message)), dismissButton(std::move(dismissButton)),
          actionButton(std::move(actionButton)), action(std::move(action)) {}

    QString title;
    QString message;
    QString dismissButton;
    std::optional<QString> actionButton;
    std::function<void()> action;

    // Both an action and its label: only then is the second button offered.
    bool hasAction() const { return actionButton.has_value() && static_cast<bool>(action); }
};

class AlertSlot : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(QString dismissButton READ dismissButton NOTIFY changed)
    Q_PROPERTY(QString actionButton READ actionButton NOTIFY changed)
    Q_PROPERTY(bool hasAction READ hasAction NOTIFY changed)

public:
    explicit AlertSlot(QObject* parent = nullptr) : QObject(parent) {}

    const std::optional<AlertMessage>& value() const { return m_value; }
    // Messages have no equality: every assignment of a message is a change; clearing an empty slot is not.
    void set(std::optional<AlertMessage> value);

    bool shown() const { return m_value.has_value(); }
    QString title() const { return m_value ? m_value->title : QString(); }
    QString message() const { return m_value ? m_value->message : QString(); }
    QString dismissButton() const { return m_value ? m_value->dismissButton : QString(); }
    QString actionButton() const { return m_value && m_value->hasAction() ? *m_value->actionButton : QString(); }
    bool hasAction() const { return m_value && m_value->hasAction(); }

    // The closing button: clears the slot, runs nothing.
    Q_INVOKABLE void dismiss();
    // The action button: runs the action once (when the message has one), then clears the slot.
    Q_INVOKABLE void performAction();

signals:
    void changed();

private:
    std::optional<AlertMessage> m_value;
};

} // namespace vlm
