// Placeholder until the main window is built.
#pragma once
