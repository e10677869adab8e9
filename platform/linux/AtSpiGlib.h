#pragma once

#include <glib-object.h>
#include <glib.h>

#include <memory>
#include <string>

namespace velkin {

// Ownership of GLib and GObject resources, so that no early return leaks a reference.

struct GObjectUnref {
    void operator()(void* object) const {
        if (object)
            g_object_unref(object);
    }
};
template <typename T> using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GFree {
    void operator()(void* data) const { g_free(data); }
};
using GCharPtr = std::unique_ptr<gchar, GFree>;

struct GErrorFree {
    void operator()(GError* error) const {
        if (error)
            g_error_free(error);
    }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct GHashTableUnref {
    void operator()(GHashTable* table) const {
        if (table)
            g_hash_table_unref(table);
    }
};
using GHashTablePtr = std::unique_ptr<GHashTable, GHashTableUnref>;

struct GVariantUnref {
    void operator()(GVariant* variant) const {
        if (variant)
            g_variant_unref(variant);
    }
};
using GVariantPtr = std::unique_ptr<GVariant, GVariantUnref>;

// Takes a string that the caller owns (transfer full); empty for none.
inline std::string TakeString(gchar* text) {
    const GCharPtr owned(text);
    return owned ? std::string(owned.get()) : std::string();
}

} // namespace velkin
