/*
 * Chains members through their own prev and next pointers, so linking allocates nothing and a
 * member can be in only one list at a time. The list stores just the head; Append walks to the end
 * and then links through InsertAfter. Linking leaves owner alone, and Clear consults it to choose
 * between deleting a member and letting it go.
 */
#include "foundation/objectlist.h"

clZelkObjectList::~clZelkObjectList() { clZelkObjectList::Clear(); }

void clZelkObjectList::Clear()
{
    clZelkObject *member = head;
    while (member) {
        // Read before the delete, which destroys the member's links.
        clZelkObject *following = member->next;
        if (member->owner == this) {
            delete member;
        } else {
            // A kept member must not point at siblings that are gone or at this list's chain.
            member->prev = nullptr;
            member->next = nullptr;
        }
        member = following;
    }
    head = nullptr;
}

clZelkObject *clZelkObjectList::Last() const
{
    clZelkObject *member = head;
    if (!member)
        return nullptr;
    while (member->next)
        member = member->next;
    return member;
}

int clZelkObjectList::Count() const
{
    int count = 0;
    for (clZelkObject *member = head; member; member = member->next)
        ++count;
    return count;
}

void clZelkObjectList::InsertAfter(clZelkObject *member, clZelkObject *after)
{
    if (!member)
        return;
    if (!after) {
        member->prev = nullptr;
        member->next = head;
        if (head)
            head->prev = member;
        head = member;
        return;
    }
    clZelkObject *following = after->next;
    member->prev = after;
    member->next = following;
    after->next = member;
    if (following)
        following->prev = member;
}

void clZelkObjectList::Append(clZelkObject *member)
{
    if (!member)
        return;
    InsertAfter(member, Last());
}

void clZelkObjectList::Remove(clZelkObject *member)
{
    if (!member)
        return;
    // The head has no predecessor to relink, so the list's own pointer moves on instead.
    if (member == head) {
        head = member->next;
        if (head)
            head->prev = nullptr;
    } else if (member->prev) {
        member->prev->next = member->next;
        if (member->next)
            member->next->prev = member->prev;
    }
    member->prev = nullptr;
    member->next = nullptr;
}
