// Must not build: the page's calls belong to the browser backend; the PC
// draws and reads keys through pc::Backend alone.
#include "pc/backends/browser_page.h"
