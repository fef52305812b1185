// The steps of a copy run: their codes and their language texts.
#pragma once
#include <cstdint>

// Step of a copy run. A run passes 0, 2, 3, 4, 5, 8, 10, 11, 7, 12, 9, 1.
using CopyStep = uint32_t;
constexpr CopyStep kStepCopyStart = 0;
constexpr CopyStep kStepExitCopy = 1;
constexpr CopyStep kStepPrepare = 2;
constexpr CopyStep kStepCreateFolders = 3;
constexpr CopyStep kStepCreateFiles = 4;
constexpr CopyStep kStepCheckFreeSpace = 5;
constexpr CopyStep kStepCopyFiles = 7;
constexpr CopyStep kStepEnterDockMode = 8;
constexpr CopyStep kStepLeaveDockMode = 9;
constexpr CopyStep kStepLoadFileSystem = 10;
constexpr CopyStep kStepSearchFiles = 11;
constexpr CopyStep kStepUpdateFileSystem = 12;

// Text id of a step (20100..20111, not in code order); 0 for a code without a text.
int32_t StepTextId(CopyStep step);
// Failure text id of a step: its text id + 20; 0 for a code without a text.
int32_t StepFailedTextId(CopyStep step);
// Language text of the step's text id / failure id; an empty text for other codes or when
// no table has the text. Never null; may live in a table's scratch buffer until the next
// language text is expanded.
const wchar_t *StepText(CopyStep step);
const wchar_t *StepFailedText(CopyStep step);
