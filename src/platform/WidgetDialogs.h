#pragma once
// placeholder so the tree configures; replaced by the real WidgetDialogs
