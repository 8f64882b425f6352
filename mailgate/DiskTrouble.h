// A full or failing disk during a run of qormail: the failure the system
// reported (platform/DiskFailure.h) is shown as a bullet line and logged
// with "!", naming the file and the error, and the run ends with exit code
// kExitDiskTrouble instead of 0 once its actions are through. What could not
// be stored stays where it was (the spool, the server) for the next run.
#pragma once

#include <cstdint>
#include <string>

constexpr int kExitDiskTrouble = 1;

// The serial of the last disk failure noted so far: a later report can ask
// whether anything failed since.
uint64_t DiskFailureMark();
// Whether a disk failure was noted after mark.
bool DiskFailedSince(uint64_t mark);
// Reports what (the step that could not be done) with the failure noted
// last, and marks the run as failed.
void ReportDiskTrouble(const std::string& what);
bool DiskTroubleReported();
// The text of the last failure noted in this run, or empty.
std::string LastDiskFailureText();
