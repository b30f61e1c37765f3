#include "platform/shell/gtk/script_dialogs.h"

namespace tovik::platform::shell::gtk {

gboolean dismiss_script_dialog(WebKitScriptDialog* dialog, const std::function<void(const ScriptDialog&)>& observer) {
    const char* message = webkit_script_dialog_get_message(dialog);
    ScriptDialog told{.kind = ScriptDialogKind::alert, .message = message != nullptr ? message : ""};
    switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_ALERT: break;
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
        webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
        told.kind = ScriptDialogKind::confirm;
        break;
    // A prompt given no text answers null, as its Cancel does.
    case WEBKIT_SCRIPT_DIALOG_PROMPT: told.kind = ScriptDialogKind::prompt; break;
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
        // The page is leaving because the task or the page itself sent it elsewhere; staying
        // would leave that navigation waiting for an answer nobody gives.
        webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
        return TRUE;
    }
    if (observer)
        observer(told);
    return TRUE;
}

}  // namespace tovik::platform::shell::gtk
