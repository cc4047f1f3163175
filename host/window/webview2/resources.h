// Resource ids shared by quorvia.rc and the window.
#pragma once
#define QUORVIA_ICON 1
