#pragma once

struct Context;

// The current driver for the stored instrument family ("DVM1", default "2600"). It stays the
// driver of the whole run: a changed family takes effect at the next start. A stored Ethernet
// module is its link again.
void SelectDriverFromSettings(Context& ctx);
