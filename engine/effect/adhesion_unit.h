// uAdhesion: marks that stick to collision surfaces. Its owner gives each mark (an element) a
// view-projection box, textures, colour and drawing parameters, then hands it the collision
// triangles found inside the box; the unit clips each triangle to the box and keeps the pieces
// as faces, which it draws every frame as textured triangles of layout code 3 through the
// primitive batch of scene pass 14.
//
// Both pools (elements and faces) and their free stacks are made by allocBuffers; elements and
// faces are never freed one by one, only handed back by reset. The face list is kept grouped by
// texture 0 and, within a texture, by element, so one mark's faces stay together. Element and
// face indices are positions in the pools; an index outside its pool is refused.
//
// Threads: the owner builds the marks on the thread that moves it; draw only reads the faces
// and writes into the calling context's primitive batch.
#pragma once

#include <cstdint>

#include "engine/framework/unit.h"

class rTexture;
class cPrim;

class uAdhesion : public cUnit {
    JX_DECLARE_CLASS(uAdhesion)
public:
    static constexpr uint32_t kMaxPolygonPoints = 15;
    static constexpr uint32_t kFaceVertexBytes = 96;
    static constexpr uint32_t kScenePass = 14;
    static constexpr uint32_t kLayoutCode = 3;

    // Flag bits of an element.
    static constexpr uint8_t kFlagModeMask = 0x0F;
    static constexpr uint8_t kFlagExtraUV = 0x10;
    static constexpr uint8_t kFlagBitangent = 0x20;
    static constexpr uint8_t kFlagTangentFlip = 0x40;

    // One mark.
    struct Element {
        float texMatrix[16];   // world point to projective texture coordinates, row vectors
        rTexture* textures[3];  // borrowed from the owner
        uint32_t color;        // alpha in bits 24-31
        float uvRect[4];       // uA, vA, uB, vB
        float tex2Params[3];
        uint32_t lightMask;
        uint8_t flags;
        uint8_t paramByte;
        uint16_t paramWord;
        int32_t paramShort;
        uint32_t renderWord[2];
        float extraUV[4];
    };

    // One clipped triangle.
    struct Face {
        Face* prev;
        Face* next;
        Element* element;
        float positions[3][4];  // moved along the normal by the offset; w 0
        float normal[3];
        float tangent[3];  // the mark's U direction
    };

    // Shader parameters of the whole unit; the owner writes them and sets the enable byte.
    struct ColorBlock {
        uint32_t mode;
        float a, b, w0, w1, w2;
    };

    uAdhesion();
    ~uAdhesion() override;

    // The cUnit properties, then "mLightGroup".
    void registerProperties(JxPropertyList* list) override;
    void draw(cDraw* context) override;

    // Pools of n elements and m faces (the old ones released first); false, with no pools,
    // when an allocation fails.
    bool allocBuffers(uint32_t elementCount, uint32_t faceCount);
    void releaseBuffers();
    // Every element and face back on its free stack; the face list empty.
    void reset();
    // A free element set to its defaults (the texture matrix left as it was), or -1.
    int32_t allocElement();

    // Element setters; an index outside the element pool is ignored.
    void setProjection(int32_t index, const float viewProj[16], const float direction[3]);
    void setTextures(int32_t index, rTexture* texture0, rTexture* texture1, rTexture* texture2);
    void setTangentFlags(int32_t index, uint32_t bitangent, uint32_t flip);
    void setMaterialParams(int32_t index, float a, uint32_t mode, float b, float x, float y, float z);
    void setColor(int32_t index, const uint32_t* color);
    void setUVRect(int32_t index, const float* uvA, const float* uvB);
    void setRenderFlags(int32_t index, uint32_t word0, uint32_t word1);
    void setParamWord(int32_t index, uint16_t value);
    void setParamByte(int32_t index, uint8_t value);
    void setParamShort(int32_t index, int32_t value);

    // Clips the triangle (three points 16 bytes apart, x y z used) to the element's box and adds
    // the pieces as faces moved by normal x offset. False, nothing added, when the clipped
    // polygon has more points than there are free faces or the index is outside the pool.
    bool addTriangle(int32_t index, const float viewProj[16], const float* triangle,
                     const float normal[3], float offset);

    // Draws every face with its alpha scaled by factor / 256.
    void drawFaces(cDraw* context, int32_t alphaFactor);

    // ---- reading ---------------------------------------------------------------------------
    uint32_t getElementCount() const { return mElementCount; }
    uint32_t getFaceCount() const { return mFaceCount; }
    uint32_t getFreeElements() const { return uint32_t(mpElementTop - mpElementStack); }
    uint32_t getFreeFaces() const { return uint32_t(mpFaceTop - mpFaceStack); }
    const Face* getFaceList() const { return mpFaceList; }
    Element* getElement(int32_t index) const;
    int32_t getElementIndex(const Element* element) const;

    uint32_t mLightGroup = 3;
    bool mColorBlockEnable = false;
    ColorBlock mColorBlock = {0, 0.0f, 1.0f, 0.2126f, 0.7152f, 0.0722f};

private:
    // A free face placed into the face list for the element, or null.
    Face* allocFace(Element* element);
    void drawFace(cPrim& batch, cDraw& context, const Face& face, int32_t alphaFactor);

    Element* mpElements = nullptr;
    Element** mpElementStack = nullptr;
    Element** mpElementTop = nullptr;
    Face* mpFaces = nullptr;
    Face** mpFaceStack = nullptr;
    Face** mpFaceTop = nullptr;
    Face* mpFaceList = nullptr;
    Face* mpLastFace = nullptr;  // the face placed last, where the next search may start
    uint32_t mElementCount = 0;
    uint32_t mFaceCount = 0;
    // The last view-projection matrix given to addTriangle, its inverse and the mark's U
    // direction from it.
    float mBox[16] = {};
    float mBoxInverse[16] = {};
    float mBoxU[3] = {};
    bool mBoxValid = false;
};

// Folds a point about the hinge line where the plane through it perpendicular to `direction`
// meets the plane (n . p + d = 0, n should be unit length) onto that plane; p itself (w 0) when
// the direction is nearly along the normal. `out` gets x, y, z, 0.
float* foldPointOntoPlane(float out[4], const float plane[4], const float direction[3],
                          const float point[3]);
