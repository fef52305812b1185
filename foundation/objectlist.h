// Root object and the intrusive owning list.
#pragma once
#include <cstdint>

class clZelkObjectList;

// Root class of library and application objects that live in lists.
// A new object is outside any list and owned by nobody.
class clZelkObject {
public:
    clZelkObject() = default;
    clZelkObject(const clZelkObject &) = delete;
    clZelkObject &operator=(const clZelkObject &) = delete;
    // Does not unlink the object from its list.
    virtual ~clZelkObject() = default;

    uint8_t isList = 0;                 // 1 for a clZelkObjectList
    clZelkObject *prev = nullptr;       // previous member; null at the head and outside a list
    clZelkObject *next = nullptr;       // next member; null at the end and outside a list
    clZelkObjectList *owner = nullptr;  // the list that deletes this object on Clear
};

// Intrusive doubly linked list. Membership and ownership are separate:
// Append links a member, the caller sets its owner.
class clZelkObjectList : public clZelkObject {
public:
    clZelkObjectList() { isList = 1; }
    // Clears first: deletes the members this list owns.
    ~clZelkObjectList() override;

    // Deletes every member owned by this list (head to end), then empties the list.
    // Members kept (owned elsewhere) leave with their links cleared.
    virtual void Clear();

    clZelkObject *First() const { return head; }
    // Last member, by walking from the head; null when empty.
    clZelkObject *Last() const;
    // Number of members, by walking the list.
    int Count() const;
    // Links member after `after`; a null `after` makes it the new head. Null member: nothing.
    void InsertAfter(clZelkObject *member, clZelkObject *after);
    // Links member at the end; its owner is unchanged. Null: nothing.
    void Append(clZelkObject *member);
    // Unlinks member without deleting it; its links end null, its owner is unchanged.
    void Remove(clZelkObject *member);

    clZelkObject *head = nullptr;
};
