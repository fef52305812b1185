/*
 * Adds the state of the custom buttons, check boxes and resource images to a component's
 * test-channel description, as tab-led name=value fields. Registration hands one describer to the
 * test channel, and that describer goes by the component's dynamic type. A component of none of
 * these types gets no fields.
 */
#include "foundation/ui/testchannel/uidescribers.h"
#include <string>
#include "classlib/testchannel/testchannel.h"
#include "foundation/ui/buttons.h"
#include "foundation/ui/checkbox.h"

namespace {

void Describe(TComponent *c, std::string &fields, std::string &)
{
    // This test and the next two are independent ifs, so a component that matches several button
    // types gets the fields of each.
    if (auto *b = dynamic_cast<TclCustomButton *>(c)) {
        fields += std::string("\tbuttonenabled=") + (b->CtlGetEnabled() ? "1" : "0");
        fields += std::string("\thover=") + (b->Hover ? "1" : "0");
        fields += std::string("\tclick=") + (b->OnButtonClick ? "1" : "0");
        if (b->HitLabel && !b->HitLabel->Hint().empty())
            fields += "\ttooltip=" + TestEscape(b->HitLabel->Hint());
    }
    if (auto *b = dynamic_cast<TclCaptionButton *>(c)) {
        if (b->CaptionLabel) {
            fields += "\ttext=" + TestEscape(b->CaptionLabel->Caption());
            fields += "\ttextcolor=" + TestColor(b->CaptionLabel->Font().Color());
        }
        if (b->FrameShape)
            fields += "\tfill=" + TestColor(b->FrameShape->Brush().Color);
    }
    if (auto *b = dynamic_cast<TclCustomResourceImageButton *>(c))
        fields += "\timage=" + std::to_string(b->ShownIds[TclCustomResourceImageButton::kMiddle]);
    // The check box is asked first: with the else, it reports its state and never a resource id.
    if (auto *box = dynamic_cast<TclCheckBox *>(c))
        fields += "\tstate=" + std::to_string(box->CheckState);
    else if (auto *img = dynamic_cast<TclResImage *>(c))
        fields += "\tresource=" + std::to_string(img->ResourceId);
}

}  // namespace

void RegisterCustomControlDescribers()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    RegisterTestDescriber(Describe);
}
