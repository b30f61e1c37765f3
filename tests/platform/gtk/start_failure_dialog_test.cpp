// The dialog of a failed start against a real display: it shows the sentence it is given,
// as it is given, under its heading (followed by what to do where the disk had no room),
// and returns once it is closed.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>

#include "platform/shell/gtk/start_failure_dialog.h"
#include "platform/test_environment.h"

namespace tovik::platform::shell::gtk {
namespace {

struct Seen {
    std::string title;
    std::string text;
    std::string secondary;
    bool closed = false;
};

// Reads the open message dialog, once it is shown, and closes it as its button does.
gboolean read_and_close(gpointer data) {
    auto* seen = static_cast<Seen*>(data);
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item != nullptr; item = item->next) {
        if (!GTK_IS_MESSAGE_DIALOG(item->data) || !gtk_widget_get_mapped(GTK_WIDGET(item->data)))
            continue;
        gchar* text = nullptr;
        gchar* secondary = nullptr;
        g_object_get(item->data, "text", &text, "secondary-text", &secondary, nullptr);
        const gchar* title = gtk_window_get_title(GTK_WINDOW(item->data));
        seen->title = title != nullptr ? title : "";
        seen->text = text != nullptr ? text : "";
        seen->secondary = secondary != nullptr ? secondary : "";
        g_free(text);
        g_free(secondary);
        gtk_dialog_response(GTK_DIALOG(item->data), GTK_RESPONSE_CLOSE);
        seen->closed = true;
    }
    g_list_free(windows);
    return seen->closed ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
}

TEST(StartFailureDialog, ShowsTheSentenceAndReturnsOnceClosed) {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
    testing::TemporaryDirectory home;
    testing::ScopedEnvironment environment;
    environment.set("XDG_DATA_HOME", (home.path() / "data").string());
    const std::string folder = (home.path() / "data" / "app.tovik.desktop").string();
    struct Case {
        const char* name;
        Error sentence;
        std::string shown;
    };
    const std::string odd = "Failed to setup app: file is not a database <b>&amp;</b> 100% %s";
    const Case cases[] = {
        {"a sentence of no kind is shown as it is given", Error(odd), odd},
        {"a sentence of another kind is shown as it is given", Error(ErrorKind::busy, odd), odd},
        // The store's text stays as it is; what the person can do follows it.
        {"a disk without room says so and what to do",
         Error(ErrorKind::no_room, "Failed to setup app: disk I/O error"),
         "Failed to setup app: disk I/O error\n\nThe disk that holds Tovik's data (" + folder +
             ") has no room left. Free some space on that disk, then start Tovik again."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(start_failure_dialog_text(c.sentence), c.shown);
        Seen seen;
        const guint reader = g_timeout_add(50, read_and_close, &seen);
        show_start_failure_dialog(c.sentence);
        if (!seen.closed)
            g_source_remove(reader);
        EXPECT_TRUE(seen.closed);
        EXPECT_EQ(seen.title, "Tovik");
        EXPECT_EQ(seen.text, "Tovik could not start");
        EXPECT_EQ(seen.secondary, c.shown);
    }
}

}  // namespace
}  // namespace tovik::platform::shell::gtk
