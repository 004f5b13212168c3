/*
 * Keeps untyped pointers in a doubly linked list whose nodes it allocates and frees itself; what
 * the pointers refer to is never dereferenced or deleted. Each change keeps first_, last_ and
 * count_ in step, and no lock is taken here.
 */
#include "framework/pointer_list.h"

#include <new>

PointerList::~PointerList() { Clear(); }

PointerList::Node* PointerList::Append(void* pointer) {
  Node* node = new (std::nothrow) Node;
  if (node == nullptr) return nullptr;
  node->pointer = pointer;
  node->next = nullptr;
  node->previous = last_;
  if (last_ != nullptr) {
    last_->next = node;
  } else {
    first_ = node;
  }
  last_ = node;
  ++count_;
  return node;
}

PointerList::Node* PointerList::FindNode(const void* pointer) const {
  for (Node* node = first_; node != nullptr; node = node->next) {
    if (node->pointer == pointer) return node;
  }
  return nullptr;
}

bool PointerList::AppendAll(const PointerList& other) {
  for (Node* node = other.first_; node != nullptr; node = node->next) {
    // A failed allocation ends the copy here; the nodes appended before it stay in this list.
    if (Append(node->pointer) == nullptr) return false;
  }
  return true;
}

void PointerList::Remove(Node* node) {
  if (node->previous != nullptr) {
    node->previous->next = node->next;
  } else {
    first_ = node->next;
  }
  if (node->next != nullptr) {
    node->next->previous = node->previous;
  } else {
    last_ = node->previous;
  }
  --count_;
  delete node;
}

void PointerList::Clear() {
  Node* node = first_;
  while (node != nullptr) {
    // Read before the delete, because the node's memory is gone afterwards.
    Node* next = node->next;
    delete node;
    node = next;
  }
  first_ = nullptr;
  last_ = nullptr;
  count_ = 0;
}
