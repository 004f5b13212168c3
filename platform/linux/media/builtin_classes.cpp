// The classes the Linux media runtime provides to CoCreateInstance.
#include "com/builtin_classes.h"

#include "media/file_writer.h"
#include "media/filter_graph.h"
#include "media/filter_mapper.h"
#include "media/filter_mapper2.h"
#include "media/memory_allocator.h"
#include "media/system_clock.h"
#include "platform/dshow.h"

namespace platform {

// The pair of nulls marks the end of the table, so a new class goes above it. Each row ties the
// address of a class ID to the static function that creates an object of that class.
const BuiltinClass kBuiltinClasses[] = {
    {&CLSID_MemoryAllocator, &media::MemoryAllocator::Create},
    {&CLSID_SystemClock, &media::SystemClock::Create},
    {&CLSID_FilterMapper, &media::FilterMapper::Create},
    {&CLSID_FilterMapper2, &media::FilterMapper2::Create},
    {&CLSID_FilterGraph, &media::FilterGraph::Create},
    {&CLSID_FileWriter, &media::FileWriter::Create},
    {nullptr, nullptr},
};

}  // namespace platform
