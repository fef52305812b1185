/*
 * Turns a step code into a text id and the id into a language text, for the step itself and for
 * its failure. Id 0 means no text and ends as an empty string.
 */
#include "app/engine/run/copysteps.h"

#include "foundation/language.h"

int32_t StepTextId(CopyStep step)
{
    switch (step) {
    case kStepCopyStart: return 20100;
    case kStepExitCopy: return 20111;
    case kStepPrepare: return 20101;
    case kStepCreateFolders: return 20102;
    case kStepCreateFiles: return 20103;
    case kStepCheckFreeSpace: return 20104;
    case kStepCopyFiles: return 20110;
    case kStepEnterDockMode: return 20105;
    case kStepLeaveDockMode: return 20106;
    case kStepLoadFileSystem: return 20107;
    case kStepSearchFiles: return 20109;
    case kStepUpdateFileSystem: return 20108;
    default: return 0;
    }
}

int32_t StepFailedTextId(CopyStep step)
{
    int32_t id = StepTextId(step);
    // Copy File(s), 20110, gives 20130. Without the test for 0, an unknown code such as 6 would
    // give id 20.
    return id ? id + 20 : 0;
}

static const wchar_t *TextOrEmpty(int32_t id)
{
    const wchar_t *text = id ? LangText(id) : nullptr;
    return text ? text : L"";
}

const wchar_t *StepText(CopyStep step) { return TextOrEmpty(StepTextId(step)); }

const wchar_t *StepFailedText(CopyStep step) { return TextOrEmpty(StepFailedTextId(step)); }
