// PointerList: a small doubly linked list of untyped pointers. It holds no reference on
// what it points to and never frees it. Used by the pin enumerator for the pins it has
// handed out.
#pragma once

#include "platform/platform.h"

class PointerList {
 public:
  struct Node {
    Node* previous;  // the node before, or null for the first
    Node* next;      // the node after, or null for the last
    void* pointer;   // the pointer held, no reference
  };

  PointerList() = default;
  ~PointerList();
  PointerList(const PointerList&) = delete;
  PointerList& operator=(const PointerList&) = delete;

  // Appends the pointer; null (list unchanged) when no node can be allocated.
  Node* Append(void* pointer);
  // The first node holding the pointer (identity), or null.
  Node* FindNode(const void* pointer) const;
  // Appends every pointer of the other list in order; false at the first failed append
  // (what was appended stays).
  bool AppendAll(const PointerList& other);
  // Unlinks and frees one node of this list.
  void Remove(Node* node);
  // Frees every node.
  void Clear();

  Node* First() const { return first_; }
  Node* Last() const { return last_; }
  LONG Count() const { return count_; }

 private:
  Node* first_ = nullptr;  // the first node, or null when empty
  Node* last_ = nullptr;   // the last node, or null when empty
  LONG count_ = 0;         // nodes in the list
};
