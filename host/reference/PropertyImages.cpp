/*
 * Builds the byte images of property descriptors and detail records. Each image starts
 * zero-filled, and fields are then copied in at the offsets of the ta structs, so bytes that no
 * field sets stay zero. A shape's detailKind is the kind to pass to DetailImage.
 */
#include "host/reference/PropertyImages.h"

#include <cfloat>
#include <cstddef>
#include <cstring>

namespace qhost::reference {

namespace {

template <class T>
void Put(std::vector<uint8_t>& bytes, std::size_t offset, T value) {
  // The type of the argument decides how many bytes are written, and the vector must already reach
  // past offset + sizeof(T).
  std::memcpy(bytes.data() + offset, &value, sizeof(T));
}

void PutText(std::vector<uint8_t>& bytes, std::size_t offset, const char* text) {
  // The terminator is not copied; the zero fill behind the text supplies it.
  std::memcpy(bytes.data() + offset, text, std::strlen(text));
}

}  // namespace

const PropertyShape* FindShape(int32_t index) {
  for (const PropertyShape& shape : kProperties) {
    if (shape.index == index) return &shape;
  }
  return nullptr;
}

std::vector<uint8_t> DescriptorImage(const PropertyShape& shape) {
  // The image ends where the detail address would begin, so only fields before it may be put here.
  std::vector<uint8_t> d(offsetof(ta::PropertyDescriptor, detail), 0);
  PutText(d, offsetof(ta::PropertyDescriptor, name), shape.name);
  d[offsetof(ta::PropertyDescriptor, flag)] = ta::kPropertyDescriptorFlag;
  Put(d, offsetof(ta::PropertyDescriptor, typeCode), shape.typeCode);
  Put(d, offsetof(ta::PropertyDescriptor, valueSize), shape.valueSize);
  Put(d, offsetof(ta::PropertyDescriptor, index), shape.index);
  return d;
}

std::vector<uint8_t> DetailImage(int32_t kind) {
  std::vector<uint8_t> d;
  // Must run before any other write in a case, since assign both sizes and clears d.
  const auto header = [&](std::size_t size) {
    d.assign(size, 0);
    Put(d, offsetof(ta::DetailHeader, kind), kind);
    Put(d, offsetof(ta::DetailHeader, size), static_cast<int32_t>(size));
  };
  switch (kind) {
    case ta::kDetailKindEmpty:
      header(sizeof(ta::DetailEmpty));
      d[offsetof(ta::DetailEmpty, byte32)] = ta::kDetailEmptyByte32Value;
      Put(d, offsetof(ta::DetailEmpty, word36), ta::kDetailEmptyWord36Value);
      break;
    case ta::kDetailKindRange:
      // Frequency: 0 .. the largest double.
      header(sizeof(ta::DetailRange));
      d[offsetof(ta::DetailRange, byte8)] = ta::kDetailRangeByte8Value;
      Put(d, offsetof(ta::DetailRange, upper), DBL_MAX);
      Put(d, offsetof(ta::DetailRange, lower), 0.0);
      break;
    case ta::kDetailKindLabels:
      // Mute: its two labels.
      header(sizeof(ta::DetailLabels));
      PutText(d, offsetof(ta::DetailLabels, first), "ON");
      PutText(d, offsetof(ta::DetailLabels, second), "OFF");
      break;
    default:
      break;
  }
  return d;
}

}  // namespace qhost::reference
