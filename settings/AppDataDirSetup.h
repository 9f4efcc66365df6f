#pragma once

// Sets up the per-user settings folder and file (see PrepareAppDataDir). When the platform
// gives no configuration folder the user is told once; the run goes on without settings.
bool InitAppDataDir();
