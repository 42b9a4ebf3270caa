/// A GTK drawing area that shows a context and passes it the user's input. Implements
/// TovelDrawable; GL is available while it is realized. Create one with
/// `tovel::new_object<TovelGtkWidget>()`.
#pragma once

#include <gtk/gtk.h>

#include "lib/base/toveltypes.h"

TOVEL_DECLARE_TYPE(TovelGtkWidget, tovel_gtk_widget, GTK_WIDGET)

struct TovelGtkWidget {
    GtkDrawingArea parent;
    TovelContext* context;  ///< held for the widget's whole life
    struct Private;
    Private* priv;
};

struct TovelGtkWidgetClass {
    GtkDrawingAreaClass parent_class;
};
