// The vector forms read 8 (SSE2) or 16 (NEON) pixels a step and give the
// same bytes as the plain loop, which also takes each row's remainder.
#include "grey_row.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#elif defined(__ARM_NEON) && defined(__aarch64__)
#include <arm_neon.h>
#endif

namespace TarvikSDK {

namespace {

constexpr unsigned kThird = 21846;

} // namespace

bool greyRow(const unsigned char* pixels, size_t count, uint8_t* out) {
    size_t x = 0;
    unsigned differ = 0;
#if defined(__SSE2__)
    const __m128i low = _mm_set1_epi32(0xFF);
    const __m128i lowPair = _mm_set1_epi32(0xFFFF);
    const __m128i third = _mm_set1_epi16(static_cast<short>(kThird));
    __m128i differs = _mm_setzero_si128();
    for (; x + 8 <= count; x += 8) {
        __m128i sums[2];
        for (int half = 0; half < 2; ++half) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + 4 * x + 16 * half));
            const __m128i v8 = _mm_srli_epi32(v, 8);
            differs = _mm_or_si128(differs, _mm_and_si128(_mm_xor_si128(v, v8), lowPair));
            sums[half] = _mm_add_epi32(_mm_add_epi32(_mm_and_si128(v, low), _mm_and_si128(v8, low)),
                                       _mm_and_si128(_mm_srli_epi32(v, 16), low));
        }
        // Sums fit 16 bits; the high half of sum * 21846 is the third.
        const __m128i thirds = _mm_mulhi_epu16(_mm_packs_epi32(sums[0], sums[1]), third);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(thirds, thirds));
    }
    differ = _mm_movemask_epi8(_mm_cmpeq_epi8(differs, _mm_setzero_si128())) != 0xFFFF;
#elif defined(__ARM_NEON) && defined(__aarch64__)
    const uint16x8_t third = vdupq_n_u16(kThird);
    uint8x16_t differs = vdupq_n_u8(0);
    for (; x + 16 <= count; x += 16) {
        const uint8x16x4_t v = vld4q_u8(pixels + 4 * x);
        differs = vorrq_u8(differs, vorrq_u8(veorq_u8(v.val[0], v.val[1]), veorq_u8(v.val[1], v.val[2])));
        uint8x8_t halves[2];
        for (int half = 0; half < 2; ++half) {
            const uint8x8_t b0 = half ? vget_high_u8(v.val[0]) : vget_low_u8(v.val[0]);
            const uint8x8_t b1 = half ? vget_high_u8(v.val[1]) : vget_low_u8(v.val[1]);
            const uint8x8_t b2 = half ? vget_high_u8(v.val[2]) : vget_low_u8(v.val[2]);
            const uint16x8_t sum = vaddw_u8(vaddl_u8(b0, b1), b2);
            const uint32x4_t lo = vmull_u16(vget_low_u16(sum), vget_low_u16(third));
            const uint32x4_t hi = vmull_u16(vget_high_u16(sum), vget_high_u16(third));
            halves[half] = vmovn_u16(vcombine_u16(vshrn_n_u32(lo, 16), vshrn_n_u32(hi, 16)));
        }
        vst1q_u8(out + x, vcombine_u8(halves[0], halves[1]));
    }
    differ = vmaxvq_u8(differs);
#endif
    for (; x < count; ++x) {
        const unsigned char* p = pixels + 4 * x;
        differ |= (p[0] ^ p[1]) | (p[1] ^ p[2]);
        out[x] = static_cast<uint8_t>(((p[0] + p[1] + p[2]) * kThird) >> 16);
    }
    return differ == 0;
}

} // namespace TarvikSDK
