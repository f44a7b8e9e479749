#pragma once

// Show commands a program hands to the shell with a file to open. On this
// desktop the browser or viewer decides how its window appears, so the value
// is carried but has no effect.
inline constexpr int SW_SHOW = 5;
