/// Work-arounds for graphics drivers, switched on through TOVEL2_HIDDEN_OPTIONS.
#pragma once

struct TovelContext;

/// Turns on the options named in a comma-separated list, which may be null, and says so.
void tovel_hidden_options_enable(const char* names);

/// Gives a new context the options that are on.
void tovel_hidden_options_apply(TovelContext* context);
