// The running process as the BBS sees it.
#pragma once

int ProcessId();
