// rCollisionObj ("obc" files): a set of parts, each a list of convex shapes (spheres,
// capsules, boxes, oriented boxes, triangles) with a bounding box and one word per shape, plus a
// block of 32-byte records. Nothing in the engine interprets the records or the words; the
// resource keeps them as read and writes them back unchanged.
//
// The loader takes the magic as it stands and requires version 2008112600. It trusts nothing
// else it reads: the records and every part's header and words must fit in the file before
// they are allocated, a shape type without a shape class here (anything but 5, 6, 7, 8 and 11)
// refuses the file (its body's length is unknown), as does a shape body that does not read
// whole; a refused load leaves the resource empty.
#pragma once

#include <cstdint>

#include "engine/collision/geometry/geometry_shape.h"
#include "engine/core/jx_array.h"
#include "engine/framework/resource.h"

class JxStreamReader;
class JxStreamWriter;

class rCollisionObj : public cResource {
    JX_DECLARE_CLASS(rCollisionObj)
public:
    static constexpr uint32_t kVersion = 2008112600;

    class cPartsData : public JxObject {
        JX_DECLARE_CLASS(cPartsData)
    public:
        cPartsData();
        ~cPartsData() override;
        cPartsData(const cPartsData&) = delete;
        cPartsData& operator=(const cPartsData&) = delete;

        // Empties the part, then reads its header, words and shapes; false on a short part or
        // a shape type without a class.
        bool read(JxStreamReader* reader);
        void write(JxStreamWriter* writer) const;
        // Deletes the shapes and frees the word table.
        void clear();
        // Appends a shape (owned) with its word; false when memory runs out.
        bool addGeometry(JxGeometry* shape, uint32_t word);

        uint32_t getGeometryCount() const { return mGeometries.getLength(); }
        JxGeometry* getGeometry(uint32_t i) const { return static_cast<JxGeometry*>(mGeometries.getAt(i)); }
        uint32_t getGeometryWord(uint32_t i) const { return i < getGeometryCount() ? mpGeometryWords[i] : 0u; }

        uint32_t mPartWord = 0;
        JxVector3 mBoxMin{};
        JxVector3 mBoxMax{};

    private:
        JxArray mGeometries;
        uint32_t* mpGeometryWords = nullptr;
        uint32_t mWordCapacity = 0;
        void* mpExtra[2] = {nullptr, nullptr};
    };

    rCollisionObj();
    ~rCollisionObj() override;
    rCollisionObj(const rCollisionObj&) = delete;
    rCollisionObj& operator=(const rCollisionObj&) = delete;

    // "mMagic", "mVersion", "mPartsNum", then the resource base's properties.
    void registerProperties(JxPropertyList* list) override;
    const char* getExtension() override { return "obc"; }
    bool load(JxStream* stream) override;
    bool save(JxStream* stream) override;
    void unload() override;

    bool readBody(JxStreamReader* reader);
    // False, nothing written, when the version is not the one files carry.
    bool writeBody(JxStreamWriter* writer);

    // Replaces the contents: `partCount` empty parts and `recordCount` zeroed records. False,
    // empty, when memory runs out.
    bool reset(uint32_t magic, uint32_t partCount, uint32_t recordCount);
    // Whether a shape of this type number can be read from a file.
    static bool isAcceptedShapeType(uint32_t type);

    uint32_t mMagic = 0;
    uint32_t mVersion = kVersion;
    uint32_t getPartCount() const { return mPartsNum; }
    cPartsData* getPart(uint32_t i) const { return i < mPartsNum ? mpParts[i] : nullptr; }
    uint32_t getRecordCount() const { return mRecordNum; }
    uint8_t* getRecords() const { return mpRecords; }

private:
    uint32_t mPartsNum = 0;
    cPartsData** mpParts = nullptr;
    uint32_t mRecordNum = 0;
    uint8_t* mpRecords = nullptr;
};
