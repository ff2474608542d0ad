// A peer for the footprint: the least GTK 3 window that shows the date-time, updated each second.
//
// A 136 x 48 window with one label, its text set before the window shows and then from a
// one-second timer, so that its idle cost includes one wake-up a second.
#include <gtk/gtk.h>

namespace {

gboolean ShowTime(gpointer label) {
    GDateTime* now = g_date_time_new_now_local();
    gchar* text = g_date_time_format(now, "%Y/%m/%d %H:%M:%S");
    gtk_label_set_text(GTK_LABEL(label), text);
    g_free(text);
    g_date_time_unref(now);
    return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char* argv[]) {
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "gtk_label");
    gtk_window_set_default_size(GTK_WINDOW(window), 136, 48);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    GtkWidget* label = gtk_label_new(nullptr);
    gtk_container_add(GTK_CONTAINER(window), label);
    ShowTime(label);
    g_timeout_add_seconds(1, ShowTime, label);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
