/*
 * Walks a base definition as a run of tagged items. Slot and base items set a running position,
 * and each module entry that IsTalvoEntry accepts is stored at the position current at that
 * moment. For M5, the bytes 71 03 10 05 51 set base 1 and slot 3, then match an entry, giving
 * 0x0103.
 */
#include "links/BaseDefinition.h"

#include "links/DeviceTypeName.h"

bool IsTalvoEntry(int32_t basePlatform, const uint8_t* data, size_t size) {
    if (size < 2) return false;
    switch (basePlatform) {
    case PLATFORM_M5: return data[0] == 5 && (data[1] == 0x51 || data[1] == 0x3D);
    case PLATFORM_M7: return data[0] == 5 && data[1] == 0x1A;
    case PLATFORM_N1M: {
        if (data[0] != 7 || data[1] != 0x38) return false;
        // The entry's value is size - 2; its data byte (value - 7) must be 1.
        const size_t value = size - 2;
        // The tested byte is counted from the end of the entry: with 12 bytes, value is 10 and
        // data[3] is tested. The bound on value keeps the index from wrapping below zero.
        return value >= 7 && data[value - 7] == 1;
    }
    default: return false;
    }
}

int ParseBaseDefinition(const uint8_t* data, size_t length, int32_t basePlatform, uint16_t* addresses, int capacity) {
    bool wide = false; // two-byte tags after a type-11 item
    unsigned slot = 0xFF, base = 0;
    int count = 0;
    size_t pos = 0;
    while (pos < length && count < capacity) {
        unsigned type, value;
        if (wide) {
            if (length - pos < 2) break; // tag cut off
            type = data[pos];
            value = data[pos + 1];
            pos += 2;
        } else {
            type = data[pos] >> 4;
            value = data[pos] & 0x0F;
            pos += 1;
        }
        switch (type) {
        case BASEDEF_SLOT: slot = value; break;
        case BASEDEF_BASE: base = value; break;
        case BASEDEF_WIDE:
            wide = true;
            // Comparing with the bytes left, rather than adding to pos, keeps pos at or below
            // length, so the subtraction cannot wrap.
            if (value > length - pos) return count; // skip past the end
            pos += value;
            break;
        case BASEDEF_END: return count;
        case BASEDEF_MODULE: {
            const size_t size = size_t(value) + 2;
            if (size > length - pos) return count; // entry data cut off
            if (IsTalvoEntry(basePlatform, data + pos, size))
                addresses[count++] = uint16_t(((base & 0xFF) << 8) | (slot & 0xFF));
            // Rejected entries are stepped over too, otherwise their data would be read as tags.
            pos += size;
            break;
        }
        default: break; // carries nothing the workbench skips
        }
    }
    return count;
}
