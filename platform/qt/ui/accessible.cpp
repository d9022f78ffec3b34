// Accessible names of a dialog's controls, so a screen reader can speak the dialogs.
//
// The label of an edit field or a list is the nearest static text on its row to its left;
// without one, the nearest static before it in template order (a label above its field).
// Template order alone would name fields wrongly where a dialog lists its labels apart
// from their fields (two labels, then two fields). A check box is named after its own
// text; a list without a label has no name (its column headers say what it holds).
// Buttons keep the name Qt gives them, their text. Texts are the screen texts, decoded from
// code page 932 where the program set them. A label is its field's buddy, so the two carry
// label-for and labelled-by relations.
//
// Password fields: Qt's line edit reports every text change to the accessibility bus with
// the characters typed, pasted, deleted, undone or set (the modify dialog sets the stored
// password). Those events are masked on their way out, one masking character for each
// character, as the field shows them; the field itself gives no text (Qt's own rule).
// Qt accessibility for the dialogs (Win32 controls are accessible by themselves).
#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QVariant>
#include <algorithm>

#include "platform/qt/ui/internal.h"
#include "platform/qt/ui/list_accessible.h"

namespace platform::ui {
namespace {

// The address of the widget a control is named after: only ever compared, never followed.
constexpr char kNamedAfterProperty[] = "tavrel_named_after";
// On a name's source: whether "&" in its text marks an access key.
constexpr char kAccessKeysProperty[] = "tavrel_access_keys";

bool Wide(QChar c) {
    return c.unicode() >= 0x2E80;  // CJK, kana, full-width and half-width forms
}

bool NamedKind(ControlKind kind) {
    return kind == ControlKind::Edit || kind == ControlKind::ListView;
}

// The template index of the label of field `f`, or -1.
int LabelOf(const DialogTemplate& t, std::size_t f, const std::vector<QString>& spoken) {
    const ControlTemplate& field = t.controls[f];
    int best = -1;
    for (std::size_t i = 0; i < t.controls.size(); ++i) {
        const ControlTemplate& s = t.controls[i];
        if (s.kind != ControlKind::StaticText || spoken[i].isEmpty())
            continue;
        const int top = std::max(s.y, field.y);
        const int bottom = std::min(s.y + s.cy, field.y + field.cy);
        if (top >= bottom || s.x + s.cx > field.x)
            continue;  // not on the field's row, or not left of it
        const ControlTemplate* chosen =
            best < 0 ? nullptr : &t.controls[static_cast<std::size_t>(best)];
        if (!chosen || s.x + s.cx >= chosen->x + chosen->cx)
            best = static_cast<int>(i);
    }
    if (best >= 0)
        return best;
    for (std::size_t i = f; i-- > 0;)
        if (t.controls[i].kind == ControlKind::StaticText && !spoken[i].isEmpty())
            return static_cast<int>(i);
    return -1;
}

void NameAfter(QWidget* control, QWidget* source) {
    control->setProperty(kNamedAfterProperty,
                         QVariant::fromValue(reinterpret_cast<quintptr>(source)));
    const bool accessKeys = source->property(kAccessKeysProperty).toBool();
    control->setAccessibleName(SpokenText(WidgetText(source), accessKeys));
    // The relations come with a buddy, and with it an access key for an "&" in the label's
    // text; a static that shows "&" as it is has none, so it has no buddy then.
    if (auto* label = qobject_cast<QLabel*>(source); label && source != control)
        label->setBuddy(accessKeys || !label->text().contains(u'&') ? control : nullptr);
}

// ---- Events that would carry a password field's text ----

QAccessible::UpdateHandler g_previousUpdateHandler = nullptr;
void FilterAccessibilityUpdate(QAccessibleEvent* event);

// Sends `event` on as if no filter were installed.
void ForwardAccessibilityUpdate(QAccessibleEvent* event) {
    if (g_previousUpdateHandler) {
        g_previousUpdateHandler(event);
        return;
    }
    // The platform's bridge is reached through updateAccessibility with no handler in place.
    QAccessible::installUpdateHandler(nullptr);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(&FilterAccessibilityUpdate);
}

const QLineEdit* PasswordField(QAccessibleEvent* event) {
    const auto* edit = qobject_cast<const QLineEdit*>(event->object());
    return edit && edit->echoMode() != QLineEdit::Normal ? edit : nullptr;
}

QString Masked(const QLineEdit* edit, const QString& text) {
    if (edit->echoMode() == QLineEdit::NoEcho)
        return {};
    const int mask = edit->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, edit);
    return QString(text.size(), mask > 0 ? QChar(static_cast<char16_t>(mask)) : QChar(u'*'));
}

void FilterAccessibilityUpdate(QAccessibleEvent* event) {
    // updateAccessibility has applied a table's model change already and the bus bridge
    // takes nothing from the event: passing it on would apply the change twice.
    if (event->type() == QAccessible::TableModelChanged)
        return;
    const QLineEdit* edit = PasswordField(event);
    if (!edit) {
        ForwardAccessibilityUpdate(event);
        return;
    }
    QAccessibleInterface* iface = event->accessibleInterface();
    switch (event->type()) {
        case QAccessible::TextInserted: {
            auto* e = static_cast<QAccessibleTextInsertEvent*>(event);
            QAccessibleTextInsertEvent masked(iface, e->changePosition(),
                                              Masked(edit, e->textInserted()));
            masked.setCursorPosition(e->cursorPosition());
            ForwardAccessibilityUpdate(&masked);
            return;
        }
        case QAccessible::TextRemoved: {
            auto* e = static_cast<QAccessibleTextRemoveEvent*>(event);
            QAccessibleTextRemoveEvent masked(iface, e->changePosition(),
                                              Masked(edit, e->textRemoved()));
            masked.setCursorPosition(e->cursorPosition());
            ForwardAccessibilityUpdate(&masked);
            return;
        }
        case QAccessible::TextUpdated: {
            auto* e = static_cast<QAccessibleTextUpdateEvent*>(event);
            QAccessibleTextUpdateEvent masked(iface, e->changePosition(),
                                              Masked(edit, e->textRemoved()),
                                              Masked(edit, e->textInserted()));
            masked.setCursorPosition(e->cursorPosition());
            ForwardAccessibilityUpdate(&masked);
            return;
        }
        case QAccessible::ValueChanged:
            return;  // a value event carries the text whole; a line edit has no value to report
        default:
            // Caret and selection events carry offsets only; focus, state and names no text.
            ForwardAccessibilityUpdate(event);
            return;
    }
}

}  // namespace

void InstallAccessibility() {
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    g_previousUpdateHandler = QAccessible::installUpdateHandler(&FilterAccessibilityUpdate);
    InstallListAccessibility();
}

QString SpokenText(const QString& text, bool accessKeys) {
    QString plain;
    plain.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (accessKeys && text[i] == u'&') {
            if (i + 1 < text.size() && text[i + 1] == u'&') {
                plain += text[++i];
            } else if (!plain.isEmpty() && plain.back() == u'(' && i + 2 < text.size() &&
                       text[i + 2] == u')') {
                // "(&N)" appended to a word only shows its access key: not spoken.
                plain.chop(1);
                i += 2;
            }
            continue;
        }
        plain += text[i];
    }
    QString out;
    out.reserve(plain.size());
    for (qsizetype i = 0; i < plain.size();) {
        if (!plain[i].isSpace()) {
            out += plain[i++];
            continue;
        }
        qsizetype end = i;
        while (end < plain.size() && plain[end].isSpace())
            ++end;
        if (!out.isEmpty() && end < plain.size() && !(Wide(out.back()) && Wide(plain[end])))
            out += u' ';
        i = end;
    }
    return out;
}

void NameControls(const DialogTemplate& t, const std::vector<QWidget*>& controls) {
    std::vector<QString> spoken(t.controls.size());
    for (std::size_t i = 0; i < t.controls.size() && i < controls.size(); ++i) {
        const ControlTemplate& c = t.controls[i];
        if (c.kind == ControlKind::StaticText) {
            controls[i]->setProperty(kAccessKeysProperty, (c.style & SS_NOPREFIX) == 0);
            spoken[i] = SpokenText(FromUtf8(c.text), (c.style & SS_NOPREFIX) == 0);
        } else if (c.kind == ControlKind::AutoCheckBox) {
            controls[i]->setProperty(kAccessKeysProperty, true);
        }
    }
    for (std::size_t i = 0; i < t.controls.size() && i < controls.size(); ++i) {
        const ControlKind kind = t.controls[i].kind;
        if (kind == ControlKind::AutoCheckBox) {
            NameAfter(controls[i], controls[i]);
        } else if (NamedKind(kind)) {
            const int label = LabelOf(t, i, spoken);
            if (label >= 0)
                NameAfter(controls[i], controls[static_cast<std::size_t>(label)]);
        }
    }
}

void RefreshAccessibleNames(QWidget* changed) {
    if (!changed || !changed->property(kAccessKeysProperty).isValid())
        return;  // names nothing
    QWidget* dialog = changed->isWindow() ? changed : changed->parentWidget();
    if (!dialog)
        return;
    for (QObject* child : dialog->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (w && !w->isWindow() &&
            w->property(kNamedAfterProperty).value<quintptr>() ==
                reinterpret_cast<quintptr>(changed))
            NameAfter(w, changed);
    }
}

}  // namespace platform::ui
