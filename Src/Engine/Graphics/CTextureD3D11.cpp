/*
 * Creates, fills, copies and binds GPU textures, and gives them out as numeric ids that Texture
 * handles hold. Handle methods that need the texture component reach it through Textures(). The
 * create calls build a record with makeRaw, makeLevels or makeDynamic, and addOrFail puts only a
 * finished record in the table; id 0 stands for failure. A dynamic texture exists twice, as a
 * staging copy the CPU writes and a texture shaders sample: partial writes go to staging first and
 * then only their box goes across. A full fill goes straight to the sampled texture and sets
 * stagingBehind, so staging must catch up before it is read. init comes first, since it supplies
 * the device and context.
 */
#include "CTextureD3D11.hpp"
#include <algorithm>
#include <cstring>
#include <new>
#include "GraphicsLinks.hpp"
#include "../Core/Log.hpp"
#include "../Core/TovelEngine.hpp"
#include "../Image/Image.hpp"


namespace tvl
{
	// The caller owns the returned object and must call init on it before creating textures.
	ITovelTexture* ITovelTexture::Create()
	{
		return new CTextureD3D11();
	}

	// Halving stops as soon as either side reaches 1, so a long texture gets fewer levels than a
	// full D3D11 chain: 8 x 2 goes to 4 x 1 and stops at 2 levels, 256 x 64 ends at 4 x 1 with 7.
	uint32 MipCount(int32 width, int32 height)
	{
		if (width < 2)
			return 1;
		uint32 levels = 1;
		while (width > 1 && height > 1)
		{
			width = std::max(1, width / 2);
			height = std::max(1, height / 2);
			++levels;
		}
		return levels;
	}

	namespace
	{
		// Texture handles can exist without an engine, before it starts or after it is gone. Every
		// caller tests for null, so a handle released that late does nothing here.
		ITovelTexture* Textures()
		{
			return TovelEngine::Exists() ? TovelEngine::GetTexture() : nullptr;
		}

		// Takes int64 so that both the signed sizes of raw data and the unsigned ones of images
		// fit. It is noexcept because CreateOrZero, itself noexcept, calls it from its catch
		// block.
		void LogOutOfMemory(int64 width, int64 height) noexcept
		{
			Log(LogLevel::Fail, u"CTextureD3D11: ", width, u" x ", height, u" の Texture のメモリを確保できませんでした (", OutOfMemoryReason, u")");
		}
	}

	void TextureHandle::Release(uint32 id)
	{
		if (ITovelTexture* textures = Textures())
			textures->release(id);
	}

	// The picture lives only for this call. The texture takes the image route, so it is immutable
	// and the fill methods refuse it.
	Texture::Texture(const String& path, TextureDesc desc) : Texture(Image(path), desc) {}

	Texture::Texture(const Image& image, TextureDesc desc)
	{
		ITovelTexture* textures = Textures();
		if (!textures)
			return;
		if (!adopt(textures->createFromImage(image, desc)))
			LogOutOfMemory(image.width(), image.height());
		graphics::ReportAssetCreated();
	}

	Texture::Texture(const std::vector<Image>& images, TextureDesc desc)
	{
		ITovelTexture* textures = Textures();
		if (textures && !adopt(textures->createFromMipImages(images, desc)))
			LogOutOfMemory(images[0].width(), images[0].height());
	}

	Texture::Texture(int32 width, int32 height, const void* data, uint32 dataSize, uint32 rowPitch, TextureFormat format)
	{
		ITovelTexture* textures = Textures();
		if (!textures)
			return;
		if (!adopt(textures->createDynamic(width, height, data, dataSize, rowPitch, format)))
			LogOutOfMemory(width, height);
		graphics::ReportAssetCreated();
	}

	int32 Texture::width() const { return size().width; }
	int32 Texture::height() const { return size().height; }

	Size Texture::size() const
	{
		ITovelTexture* textures = Textures();
		return textures ? textures->getSize(id()) : Size{};
	}

	TextureFormat Texture::format() const
	{
		ITovelTexture* textures = Textures();
		return textures ? textures->getFormat(id()) : TextureFormat::Unknown;
	}

	// Turns a rectangle in texels into uv as left, top, right, bottom, and keeps its texel size as
	// the drawing size. On a 256 x 128 texture, (64, 32, 128, 64) gives uv 0.25, 0.25, 0.75, 0.75
	// and size 128 x 64. Nothing is clamped, so a rectangle past the edge gives uv beyond 0 to 1.
	TextureRegion Texture::operator()(double x, double y, double w, double h) const
	{
		const Size s = size();
		// Without a texture component there is no size to divide by.
		const double W = s.width > 0 ? s.width : 1.0, H = s.height > 0 ? s.height : 1.0;
		return TextureRegion{ *this, FloatRect{ float(x / W), float(y / H), float((x + w) / W), float((y + h) / H) }, Vec2{ w, h } };
	}

	TextureRegion Texture::operator()(const RectF& rect) const
	{
		return (*this)(rect.x, rect.y, rect.w, rect.h);
	}

	TextureRegion Texture::operator()(double w, double h) const
	{
		return (*this)(0.0, 0.0, w, h);
	}

	// Only the drawing size changes: uv covers the whole texture and no texel is resampled.
	TextureRegion Texture::resize(const Vec2& size) const
	{
		return TextureRegion{ *this, FloatRect{ 0.0f, 0.0f, 1.0f, 1.0f }, size };
	}

	// Multiplies the region's present size, so chained calls accumulate: scaling by 2 and then by
	// 3 draws six times as large. The uv stays as it was.
	TextureRegion TextureRegion::scale(const Vec2& s) const
	{
		return TextureRegion{ texture, uv, Vec2{ size.x * s.x, size.y * s.y } };
	}

	TextureRegion TextureRegion::scale(double sx, double sy) const
	{
		return scale(Vec2{ sx, sy });
	}

	// Null data goes with size 0 because createDynamic refuses a null pointer with any other size.
	DynamicTexture::DynamicTexture(int32 width, int32 height, TextureFormat format) : Texture(width, height, nullptr, 0, 0, format) {}

	// An empty handle first takes a texture of the image's size. Later images must match its width
	// exactly and have at least its height; the rows of a taller one beyond that are ignored. A
	// texture made with another format than R8G8B8A8_Unorm returns false.
	bool DynamicTexture::fill(const Image& image)
	{
		if (isEmpty())
			*this = DynamicTexture(int32(image.width()), int32(image.height()), TextureFormat::R8G8B8A8_Unorm);
		ITovelTexture* textures = Textures();
		if (isEmpty() || !textures)
			return false;
		const uint32 rowPitch = image.width() * 4;
		return textures->fill(id(), image.data(), uint32(image.size_bytes()), rowPitch, TextureFormat::R8G8B8A8_Unorm, true);
	}

	CTextureD3D11::~CTextureD3D11()
	{
		m_table.clear();
	}

	bool CTextureD3D11::init(gpu::Device* device, gpu::Context* context)
	{
		// Stored before anything is made, because makeLevels returns an unfinished record while
		// there is no device.
		m_device = device;
		m_context = context;
		try
		{
			const Image yellow(16, 16, Color(255, 255, 0, 255));
			auto record = makeLevels({ &yellow }, gpu::Format::R8G8B8A8_UNORM, false);
			if (record->initialized)
			{
				// This picture is kept by the table as its null data and is not added under an id
				// here. Running out of memory and an unfinished record both end at the one failure
				// line below.
				m_table.setNullData(record);
				return true;
			}
		}
		catch (const std::bad_alloc&)
		{
		}
		Log(LogLevel::Fail, u"CTextureD3D11: Null Texture の作成に失敗しました。");
		return false;
	}

	// The make functions return a record even when they fail, so the initialized flag, not the
	// pointer, tells success. An unfinished record is dropped here and never gets an id.
	uint32 CTextureD3D11::addOrFail(const std::shared_ptr<TextureData11>& record)
	{
		if (!record->initialized)
		{
			Log(LogLevel::Fail, u"CTextureD3D11: Texture の作成に失敗しました。");
			return 0;
		}
		return m_table.add(record);
	}

	namespace
	{
		// A texture that memory cannot hold (its CPU copy, its upload, its mip chain or its record) is not
		// made; one line names its size.
		template <class Create>
		uint32 CreateOrZero(int64 width, int64 height, Create&& create) noexcept
		{
			// The function is noexcept, so any exception other than bad_alloc leaving create ends
			// the program.
			try
			{
				return create();
			}
			catch (const std::bad_alloc&)
			{
				LogOutOfMemory(width, height);
				return 0;
			}
		}

		// A resource the device could not make for want of memory goes to the caller's line for it.
		void ThrowIfOutOfMemory()
		{
			if (gpu::TakeOutOfMemoryNote())
				throw std::bad_alloc();
		}

		// The bounds of the texels whose alpha is not 0; a picture with all four corners showing has nothing
		// transparent around it, and is not scanned.
		Rect VisibleTexels(const Image& image)
		{
			// The image must not be empty, since the corners are read at once; makeLevels has
			// already turned empty ones away. For example, an 8 x 8 picture showing only in
			// columns 2 to 5 of rows 3 and 4 gives Rect{ 2, 3, 4, 2 }.
			const int32 w = int32(image.width()), h = int32(image.height());
			if (image[0][0].a && image[0][w - 1].a && image[h - 1][0].a && image[h - 1][w - 1].a)
				return Rect{ 0, 0, w, h };
			int32 left = w, right = -1, top = h, bottom = -1;
			for (int32 y = 0; y < h; ++y)
			{
				const Color* row = image[std::size_t(y)];
				int32 first = 0;
				while (first < w && row[first].a == 0)
					++first;
				if (first == w)
					continue;
				// No bound is needed: this row has a showing texel at first, so the walk to the
				// left stops there at the latest.
				int32 last = w - 1;
				while (row[last].a == 0)
					--last;
				left = std::min(left, first);
				right = std::max(right, last);
				top = std::min(top, y);
				bottom = y;
			}
			// right is still -1 when no row had a showing texel, and a fully transparent picture
			// then gives an empty Rect.
			return right < 0 ? Rect{} : Rect{ left, top, right - left + 1, bottom - top + 1 };
		}

		// The shader view and the size of a created texture; the record counts as made only with both.
		void FinishRecord(gpu::Device& device, TextureData11& record, int32 width, int32 height, uint32 format)
		{
			record.view = device.CreateShaderResourceView(record.texture);
			if (!record.view)
			{
				Log(LogLevel::Fail, u"fail: CreateShaderResourceView");
				return;
			}
			record.width = width;
			record.height = height;
			record.format = format;
			// Set last, so a record whose view failed keeps its texture but never counts as made.
			record.initialized = true;
		}

		// The rows must hold the pixels and the data the rows; sizes beyond what a texture can be are refused.
		bool ValidRaw(int32 width, int32 height, const void* data, uint32 dataSize, uint32 rowPitch, uint32 format)
		{
			const uint32 bpp = gpu::BytesPerPixel(format);
			if (bpp == 0 || gpu::IsDepthFormat(format) || width <= 0 || height <= 0 || width > 16384 || height > 16384)
				return false;
			// Without data only format and size matter; pitch and data size are not looked at.
			if (!data)
				return true;
			// The last row must be a full pitch long too. With 4 bytes a pixel, 100 x 50 and a
			// pitch of 512, the pitch passes (at least 400, a multiple of 4) and the data must
			// have 25600 bytes. The product is taken in 64 bits because height times pitch can
			// exceed 32.
			return rowPitch >= uint32(width) * bpp && rowPitch % bpp == 0 && uint64(dataSize) >= uint64(height) * rowPitch;
		}
	}

	// Makes a texture with no staging copy. The fill methods, the glyph methods and copyTexels all
	// need one, so they refuse what is made here.
	std::shared_ptr<TextureData11> CTextureD3D11::makeRaw(int32 width, int32 height, const void* data, uint32 dataSize, uint32 rowPitch, uint32 format)
	{
		auto record = std::make_shared<TextureData11>();
		if (!m_device || !ValidRaw(width, height, data, dataSize, rowPitch, format))
			return record;
		gpu::Texture2DDesc desc;
		desc.width = uint32(width);
		desc.height = uint32(height);
		desc.format = format;
		desc.bindFlags = gpu::Bind::ShaderResource;
		const gpu::SubresourceData init{ data, rowPitch };
		record->texture = m_device->CreateTexture2D(desc, data ? &init : nullptr);
		if (!record->texture)
		{
			// When memory was the cause this throws, the record is dropped and CreateOrZero writes
			// the line with the size. Other causes go on to the line below.
			ThrowIfOutOfMemory();
			Log(LogLevel::Fail, u"fail: CreateTexture2D");
			return record;
		}
		FinishRecord(*m_device, *record, width, height, format);
		return record;
	}

	// Builds an immutable texture from one image per level, largest first. The images must stay
	// alive until CreateTexture2D returns, since init only points at their pixels. They hold 4
	// bytes a pixel, so format must be a 4-byte one.
	std::shared_ptr<TextureData11> CTextureD3D11::makeLevels(const std::vector<const Image*>& levels, uint32 format, bool mipped)
	{
		auto record = std::make_shared<TextureData11>();
		if (!m_device || levels.empty() || levels[0]->isEmpty())
			return record;
		const uint32 width = levels[0]->width(), height = levels[0]->height();
		std::vector<gpu::SubresourceData> init;
		for (std::size_t k = 0; k < levels.size(); ++k)
		{
			// A level image smaller than its level would be read past its end.
			const Image& level = *levels[k];
			// A level may be larger than needed, because its own width sets the pitch and the
			// surplus is not read. For a 100 x 60 base, level 1 needs at least 50 x 30 and level 3
			// at least 12 x 7.
			if (level.width() < std::max(1u, width >> k) || level.height() < std::max(1u, height >> k))
				return record;
			init.push_back({ level.data(), level.width() * 4 });
		}
		gpu::Texture2DDesc desc;
		desc.width = width;
		desc.height = height;
		desc.mipLevels = uint32(levels.size());
		desc.format = format;
		desc.usage = gpu::Usage::Immutable;
		desc.bindFlags = gpu::Bind::ShaderResource;
		record->texture = m_device->CreateTexture2D(desc, init.data());
		if (!record->texture)
		{
			ThrowIfOutOfMemory();
			Log(LogLevel::Fail, levels.size() > 1 ? u"fail: mipped CreateTexture2D" : u"fail: CreateTexture2D");
			return record;
		}
		// Marks the record as immutable; glyphAtlas refuses records with this value.
		record->usage = 1;
		record->mipped = mipped;
		// The bounds are in texels of level 0 and would not describe smaller levels, so a texture
		// with several levels leaves them unset.
		if (levels.size() == 1)
			record->visible = VisibleTexels(*levels[0]);
		FinishRecord(*m_device, *record, int32(width), int32(height), format);
		return record;
	}

	// Makes both copies from the same data, so they start out equal. The visible bounds stay
	// unset, because later writes could change which texels show.
	std::shared_ptr<TextureData11> CTextureD3D11::makeDynamic(int32 width, int32 height, const void* data, uint32 dataSize, uint32 rowPitch, uint32 format)
	{
		auto record = std::make_shared<TextureData11>();
		if (!m_device || !ValidRaw(width, height, data, dataSize, rowPitch, format))
			return record;
		gpu::Texture2DDesc desc;
		desc.width = uint32(width);
		desc.height = uint32(height);
		desc.format = format;
		const gpu::SubresourceData init{ data, rowPitch };

		desc.usage = gpu::Usage::Staging;
		desc.cpuWrite = true;
		record->staging = m_device->CreateTexture2D(desc, data ? &init : nullptr);
		if (!record->staging)
		{
			ThrowIfOutOfMemory();
			Log(LogLevel::Fail, u"fail: CreateTexture2D D3D11_USAGE_STAGING. Error code: ", u"80070057");
			return record;
		}
		// The same description is reused for the sampled texture. D3D11 allows no shader binding
		// on a staging texture and no CPU access on a default one, so cpuWrite is taken back and
		// the binding is added only now.
		desc.usage = gpu::Usage::Default;
		desc.cpuWrite = false;
		desc.bindFlags = gpu::Bind::ShaderResource;
		record->texture = m_device->CreateTexture2D(desc, data ? &init : nullptr);
		if (!record->texture)
		{
			ThrowIfOutOfMemory();
			Log(LogLevel::Fail, u"fail: CreateTexture2D D3D11_USAGE_DEFAULT. Error code: ", u"80070057");
			return record;
		}
		FinishRecord(*m_device, *record, width, height, format);
		return record;
	}

	uint32 CTextureD3D11::create(int32 width, int32 height, const void* data, uint32 dataSize, uint32 rowPitch, TextureFormat format)
	{
		// Null data with size 0 is allowed and makes a texture without initial contents; only a
		// null pointer that claims bytes is refused.
		if (!data && dataSize != 0)
		{
			Log(LogLevel::Fail, u"CTextureD3D11: 空の src から Texture を作成することはできません。");
			return 0;
		}
		return CreateOrZero(width, height, [&] { return addOrFail(makeRaw(width, height, data, dataSize, rowPitch, uint32(format))); });
	}

	uint32 CTextureD3D11::createDynamic(int32 width, int32 height, const void* data, uint32 dataSize, uint32 rowPitch, TextureFormat format)
	{
		if (!data && dataSize != 0)
		{
			Log(LogLevel::Fail, u"CTextureD3D11: 空の src から Texture を作成することはできません。");
			return 0;
		}
		return CreateOrZero(width, height, [&] { return addOrFail(makeDynamic(width, height, data, dataSize, rowPitch, uint32(format))); });
	}

	namespace
	{
		bool IsMipped(TextureDesc desc) { return desc == TextureDesc::Mipped || desc == TextureDesc::MippedSRGB; }

		uint32 ImageFormatOf(TextureDesc desc)
		{
			return desc == TextureDesc::UnmippedSRGB || desc == TextureDesc::MippedSRGB ? gpu::Format::R8G8B8A8_UNORM_SRGB : gpu::Format::R8G8B8A8_UNORM;
		}

		const char16_t* const EmptyImageText = u"CTextureD3D11: 空の Image から Texture を作成することはできません。";
	}

	// sizeof(Element) must match the bytes per pixel of format, as each caller below pairs them.
	// The grid's rows are tightly packed, so the pitch is just the width times the element size.
	template <class Element>
	uint32 CTextureD3D11::createFromGrid(const Grid<Element>& grid, uint32 format)
	{
		if (grid.isEmpty())
		{
			Log(LogLevel::Fail, EmptyImageText);
			return 0;
		}
		const uint64 rowPitch = uint64(grid.width()) * sizeof(Element);
		const uint64 dataSize = rowPitch * grid.height();
		return CreateOrZero(int64(grid.width()), int64(grid.height()), [&] {
			// makeRaw takes 32-bit sizes, so larger ones must not be narrowed. A 16384 x 16384
			// grid of 16-byte elements needs 4294967296 bytes, one more than fits, though ValidRaw
			// would accept its sides. The blank record makes addOrFail log the failure and return
			// 0.
			if (rowPitch > UINT32_MAX || dataSize > UINT32_MAX)
				return addOrFail(std::make_shared<TextureData11>());
			return addOrFail(makeRaw(int32(grid.width()), int32(grid.height()), grid.data(), uint32(dataSize), uint32(rowPitch), format));
		});
	}

	uint32 CTextureD3D11::createFromFloat4Grid(const Grid<Float4>& grid)
	{
		return createFromGrid(grid, gpu::Format::R32G32B32A32_FLOAT);
	}

	uint32 CTextureD3D11::createFromHalf4Grid(const Grid<Half4>& grid)
	{
		return createFromGrid(grid, gpu::Format::R16G16B16A16_FLOAT);
	}

	uint32 CTextureD3D11::createFromFloatGrid(const Grid<float>& grid)
	{
		return createFromGrid(grid, gpu::Format::R32_FLOAT);
	}

	uint32 CTextureD3D11::createFromImage(const Image& image, TextureDesc desc)
	{
		if (image.isEmpty())
		{
			Log(LogLevel::Fail, EmptyImageText);
			return 0;
		}
		return CreateOrZero(image.width(), image.height(), [&] {
			const bool mipped = IsMipped(desc);
			const uint32 count = mipped ? MipCount(int32(image.width()), int32(image.height())) : 1;
			std::vector<Image> chain;
			// levels points into chain, so chain must not reallocate while it grows. MipCount is
			// at least 1, so the subtraction cannot wrap.
			chain.reserve(count - 1);
			std::vector<const Image*> levels{ &image };
			for (uint32 k = 1; k < count; ++k)
			{
				// Each level is made from the one before it, not from the full picture.
				chain.push_back(levels.back()->downsampleHalf());
				// A level that memory could not hold is an empty picture.
				if (chain.back().isEmpty())
					throw std::bad_alloc();
				levels.push_back(&chain.back());
			}
			return addOrFail(makeLevels(levels, ImageFormatOf(desc), mipped));
		});
	}

	uint32 CTextureD3D11::createFromMipImages(const std::vector<Image>& images, TextureDesc desc)
	{
		if (images.empty())
		{
			Log(LogLevel::Fail, EmptyImageText);
			return 0;
		}
		return CreateOrZero(images[0].width(), images[0].height(), [&] {
			// Looks at all the images, including those past the last level used, so one empty
			// picture anywhere refuses the whole set.
			const bool anyEmpty = std::any_of(images.begin(), images.end(), [](const Image& i) { return i.isEmpty(); });
			if (anyEmpty)
				return addOrFail(std::make_shared<TextureData11>());
			const bool mipped = IsMipped(desc);
			// Images beyond the chain are ignored: five images starting at 8 x 2 use two. Fewer
			// images make a shorter chain, and an unmipped desc uses the first alone.
			const std::size_t count = mipped ? std::min<std::size_t>(images.size(), MipCount(int32(images[0].width()), int32(images[0].height()))) : 1;
			std::vector<const Image*> levels;
			for (std::size_t k = 0; k < count; ++k)
				levels.push_back(&images[k]);
			return addOrFail(makeLevels(levels, ImageFormatOf(desc), mipped));
		});
	}

	void CTextureD3D11::release(uint32 id)
	{
		m_table.release(id);
	}

	Size CTextureD3D11::getSize(uint32 id)
	{
		auto t = m_table.get(id);
		return t ? Size{ t->width, t->height } : Size{};
	}

	bool CTextureD3D11::isMipped(uint32 id)
	{
		auto t = m_table.get(id);
		return t && t->mipped;
	}

	TextureFormat CTextureD3D11::getFormat(uint32 id)
	{
		auto t = m_table.get(id);
		return t ? TextureFormat(t->format) : TextureFormat::Unknown;
	}

	// No value means the bounds are unknown, as for dynamic and mipped textures. An empty Rect
	// means that no texel shows.
	Optional<Rect> CTextureD3D11::getVisibleTexels(uint32 id)
	{
		auto t = m_table.get(id);
		return t ? t->visible : none;
	}

	// Whoever receives the record may read its staging copy, so that copy is brought up to date
	// first. The other lookups here go to the table directly and skip this cost.
	std::shared_ptr<TextureData11> CTextureD3D11::record(uint32 id)
	{
		auto t = m_table.get(id);
		if (t)
			catchUpStaging(*t);
		return t;
	}

	// Copies the whole sampled texture back into staging, and only after a fill left it behind.
	// Without a context the flag stays set, so a later call can still do it.
	void CTextureD3D11::catchUpStaging(TextureData11& t)
	{
		if (!t.stagingBehind || !m_context || !t.staging || !t.texture)
			return;
		m_context->CopyResource(t.staging, t.texture);
		t.stagingBehind = false;
	}

	// With wait false the map is asked not to block, so false may only mean that the staging copy
	// is in use. After true the caller must Unmap on every path. Texels left unwritten keep their
	// staging contents, and rows lie pitch bytes apart, which can be more than a row of pixels.
	bool CTextureD3D11::mapStaging(TextureData11& t, bool wait, uint8*& data, uint32& pitch)
	{
		void* mapped = nullptr;
		if (!m_context || !t.staging || !m_context->Map(t.staging, gpu::MapMode::Write, !wait, mapped, pitch))
			return false;
		data = static_cast<uint8*>(mapped);
		return true;
	}

	// Moves a box to the same place in the sampled texture; right and bottom are exclusive. The
	// context is not tested here, so callers come only after mapStaging succeeded.
	void CTextureD3D11::copyBox(TextureData11& t, uint32 x0, uint32 y0, uint32 w, uint32 h)
	{
		const gpu::Box box{ x0, y0, x0 + w, y0 + h };
		m_context->CopySubresourceRegion(t.texture, x0, y0, t.staging, &box);
	}

	// Nothing here waits: the upload is done as it is asked for.
	bool CTextureD3D11::fill(uint32 id, const void* data, uint32 dataSize, uint32 rowPitch, TextureFormat format, bool)
	{
		auto t = m_table.get(id);
		if (!m_context || !t || !t->staging || !data || uint32(format) != t->format ||
			uint64(dataSize) < uint64(rowPitch) * uint32(t->height))
			return false;
		// Each row of the data must hold a row of the texture, and rows wider than the texture's (a wider picture)
		// are refused, not cropped; a mapped staging copy is busy.
		const uint32 rowBytes = uint32(t->width) * gpu::BytesPerPixel(t->format);
		// The pitch must match exactly: a texture 256 wide with 4 bytes a pixel takes 1024 and
		// nothing else.
		if (rowPitch != rowBytes || t->staging->mapped)
			return false;
		// The whole texture is replaced: the picture goes to it in one upload, without a copy into the staging
		// texture on the way, which catches up only when read.
		m_context->UpdateSubresource(t->texture, data, rowPitch);
		t->stagingBehind = true;
		return true;
	}

	// pixelSize must be that of the texture's format, since texel x is written at x * pixelSize.
	// The test against the mapped pitch keeps a larger size from running past the row.
	bool CTextureD3D11::fillValue(uint32 id, const void* pixel, uint32 pixelSize, bool wait)
	{
		auto t = m_table.get(id);
		if (!t || !t->staging || !pixel || pixelSize == 0)
			return false;
		uint8* mapped = nullptr;
		uint32 pitch = 0;
		if (!mapStaging(*t, wait, mapped, pitch))
			return false;
		if (pitch < pixelSize * uint32(t->width))
		{
			m_context->Unmap(t->staging);
			return false;
		}
		for (int32 y = 0; y < t->height; ++y)
			for (int32 x = 0; x < t->width; ++x)
				std::memcpy(mapped + std::size_t(y) * pitch + std::size_t(x) * pixelSize, pixel, pixelSize);
		m_context->Unmap(t->staging);
		// Every texel of staging has just been written, so an earlier fill no longer leaves
		// anything to catch up.
		t->stagingBehind = false;
		m_context->CopyResource(t->texture, t->staging);
		return true;
	}

	namespace
	{
		struct Clip
		{
			int32 x0 = 0, y0 = 0, w = 0, h = 0;
		};

		// The rectangle clipped to the texture; a negative size clips to nothing.
		Clip ClipRect(const Rect& r, int32 width, int32 height)
		{
			Clip c;
			c.x0 = std::max(r.x, 0);
			c.y0 = std::max(r.y, 0);
			c.w = int32(std::min<int64>(width, int64(r.x) + r.w) - c.x0);
			c.h = int32(std::min<int64>(height, int64(r.y) + r.h) - c.y0);
			return c;
		}
	}

	// data is a picture of the whole texture, not of the region alone: each row is read from the
	// same x and y it is written to. A rectangle that covers nothing returns true without mapping.
	bool CTextureD3D11::fillRegion(uint32 id, const void* data, uint32 dataSize, uint32 pixelSize, uint32 rowPitch, const Rect& rect, bool wait)
	{
		auto t = m_table.get(id);
		if (!t || !t->staging || !data || pixelSize == 0)
			return false;
		if (rect.x > t->width || rect.y > t->height)
			return true;
		// Whole-number division allows slack smaller than one pixel or one row: for 100 x 50 with
		// 4 bytes a pixel, pitches 400 to 403 pass, and at 400 data sizes 20000 to 20399 do.
		if (rowPitch == 0 || rowPitch / pixelSize != uint32(t->width) || dataSize / rowPitch != uint32(t->height))
			return false;
		const Clip c = ClipRect(rect, t->width, t->height);
		if (c.w <= 0 || c.h <= 0)
			return true;
		uint8* mapped = nullptr;
		uint32 pitch = 0;
		if (!mapStaging(*t, wait, mapped, pitch))
			return false;
		if (pitch < pixelSize * uint32(t->width))
		{
			m_context->Unmap(t->staging);
			return false;
		}
		const auto* src = static_cast<const uint8*>(data);
		for (int32 row = 0; row < c.h; ++row)
		{
			const std::size_t y = std::size_t(c.y0 + row);
			std::memcpy(mapped + y * pitch + std::size_t(c.x0) * pixelSize, src + y * rowPitch + std::size_t(c.x0) * pixelSize, std::size_t(c.w) * pixelSize);
		}
		m_context->Unmap(t->staging);
		// Only the box just written goes across. Staging may still be behind from an earlier fill,
		// and copying all of it would bring old texels back; for the same reason stagingBehind is
		// left as it is.
		copyBox(*t, uint32(c.x0), uint32(c.y0), uint32(c.w), uint32(c.h));
		return true;
	}

	// Works like fillRegion, but repeats one pixel over the clipped rectangle, so there is no
	// source pitch to check.
	bool CTextureD3D11::fillRegionValue(uint32 id, const void* pixel, uint32 pixelSize, const Rect& rect, bool wait)
	{
		auto t = m_table.get(id);
		if (!t || !t->staging || !pixel || pixelSize == 0)
			return false;
		if (rect.x > t->width || rect.y > t->height)
			return true;
		const Clip c = ClipRect(rect, t->width, t->height);
		if (c.w <= 0 || c.h <= 0)
			return true;
		uint8* mapped = nullptr;
		uint32 pitch = 0;
		if (!mapStaging(*t, wait, mapped, pitch))
			return false;
		if (pitch < uint32(t->width) * pixelSize)
		{
			m_context->Unmap(t->staging);
			return false;
		}
		for (int32 row = 0; row < c.h; ++row)
			for (int32 col = 0; col < c.w; ++col)
				std::memcpy(mapped + std::size_t(c.y0 + row) * pitch + std::size_t(c.x0 + col) * pixelSize, pixel, pixelSize);
		m_context->Unmap(t->staging);
		copyBox(*t, uint32(c.x0), uint32(c.y0), uint32(c.w), uint32(c.h));
		return true;
	}

	// Gives the record only if it can be written through staging and has the expected format;
	// otherwise it logs and returns null. The caller passes the format message so that the line
	// names the right method.
	std::shared_ptr<TextureData11> CTextureD3D11::glyphAtlas(const Texture& atlas, uint32 format, const char16_t* formatMessage)
	{
		auto t = m_table.get(atlas.id());
		if (!t || t->usage == 1 || !t->staging)
		{
			Log(LogLevel::Fail, u"failed: CTextureD3D11::mapFont() Texture usage が Dyanmic ではありません。");
			return nullptr;
		}
		if (t->format != format)
		{
			Log(LogLevel::Fail, formatMessage);
			return nullptr;
		}
		return t;
	}

	namespace
	{
		// A glyph's region must lie inside the atlas.
		bool InsideAtlas(const Rect& region, const TextureData11& t)
		{
			// A region may touch the far edge: x 500 with width 12 fits an atlas 512 wide, x 501
			// does not.
			return region.x >= 0 && region.y >= 0 && region.w >= 0 && region.h >= 0 && int64(region.x) + region.w <= t.width &&
				int64(region.y) + region.h <= t.height;
		}
	}

	// Writes one glyph as a coverage byte per texel. glyphFormat 1 packs eight pixels into a byte,
	// so a region 10 wide needs 2 bytes a row; other formats need one byte a pixel.
	bool CTextureD3D11::mapFont(const Texture& atlas, const Rect& region, const uint8* glyph, uint32 rowPitch, uint32 glyphFormat)
	{
		auto t = glyphAtlas(atlas, gpu::Format::A8_UNORM, u"failed: CTextureD3D11::mapFont() TextureFormat が A8_Unorm ではありません。");
		if (!t)
			return false;
		// The glyph's rows must hold the region's width.
		const uint32 rowBytes = glyphFormat == 1 ? uint32(region.w + 7) / 8 : uint32(region.w);
		if (!glyph || !InsideAtlas(region, *t) || rowPitch < rowBytes)
			return false;
		// A glyph without area, such as a space, succeeds with nothing to write.
		if (region.w == 0 || region.h == 0)
			return true;
		uint8* mapped = nullptr;
		uint32 pitch = 0;
		if (!mapStaging(*t, true, mapped, pitch))
			return false;
		for (int32 r = 0; r < region.h; ++r)
		{
			uint8* dst = mapped + std::size_t(region.y + r) * pitch + std::size_t(region.x);
			const uint8* src = glyph + std::size_t(r) * rowPitch;
			for (int32 c = 0; c < region.w; ++c)
				dst[c] = GlyphCoverage(src, c, glyphFormat);
		}
		m_context->Unmap(t->staging);
		copyBox(*t, uint32(region.x), uint32(region.y), uint32(region.w), uint32(region.h));
		return true;
	}

	// The colour counterpart of mapFont: rows are copied as they are, 4 bytes a texel. A glyph
	// image larger than the region is cropped to its top left part.
	bool CTextureD3D11::mapOutlineFont(const Texture& atlas, const Rect& region, const Image& glyph)
	{
		auto t = glyphAtlas(atlas, gpu::Format::R8G8B8A8_UNORM, u"failed: CTextureD3D11::mapOutlineFont() TextureFormat が R8G8B8A8_Unorm ではありません。");
		if (!t)
			return false;
		// The glyph image must cover the region.
		if (!InsideAtlas(region, *t) || int64(glyph.width()) < region.w || int64(glyph.height()) < region.h)
			return false;
		if (region.w == 0 || region.h == 0)
			return true;
		uint8* mapped = nullptr;
		uint32 pitch = 0;
		if (!mapStaging(*t, true, mapped, pitch))
			return false;
		for (int32 r = 0; r < region.h; ++r)
			std::memcpy(mapped + std::size_t(region.y + r) * pitch + std::size_t(region.x) * 4, glyph[std::size_t(r)], std::size_t(region.w) * 4);
		m_context->Unmap(t->staging);
		copyBox(*t, uint32(region.x), uint32(region.y), uint32(region.w), uint32(region.h));
		return true;
	}

	bool CTextureD3D11::copyTexels(const Texture& target, const Point& at, const Texture& source, const Rect& region)
	{
		const auto dst = m_table.find(target.id()), src = m_table.find(source.id());
		if (!dst || !src || !m_context)
			return false;
		TextureData11& d = *(*dst)->second;
		TextureData11& s = *(*src)->second;
		// Source and target must be two different records in one format, each with both copies,
		// and the region must fit at both places; nothing is clipped.
		if (&d == &s || !d.staging || !s.staging || !d.texture || !s.texture || d.format != s.format || !InsideAtlas(region, s) ||
			!InsideAtlas(Rect{ at.x, at.y, region.w, region.h }, d))
			return false;
		if (region.w == 0 || region.h == 0)
			return true;
		// The region is read from the source's staging copy, so that must be current. The target's
		// needs no such step: if it is behind, it stays marked, and its later catch-up copies from
		// the sampled texture, which receives these texels too.
		catchUpStaging(s);
		const gpu::Box box{ uint32(region.x), uint32(region.y), uint32(region.x + region.w), uint32(region.y + region.h) };
		m_context->CopySubresourceRegion(d.staging, uint32(at.x), uint32(at.y), s.staging, &box);
		m_context->CopySubresourceRegion(d.texture, uint32(at.x), uint32(at.y), s.texture, &box);
		return true;
	}

	// Without a record for the id the slot keeps what was bound before; unbindPS is the way to
	// clear it.
	void CTextureD3D11::setPS(uint32 slot, uint32 id)
	{
		auto t = m_table.get(id);
		if (m_context && t)
			m_context->PSSetShaderResources(slot, 1, &t->view);
	}

	void CTextureD3D11::setVS(uint32 slot, uint32 id)
	{
		auto t = m_table.get(id);
		if (m_context && t)
			m_context->VSSetShaderResources(slot, 1, &t->view);
	}

	void CTextureD3D11::unbindPS(uint32 slot)
	{
		// The call takes the address of an array of views, so clearing one slot means passing one
		// null view. D3D11 does not let a texture be read by a shader while it is bound as an
		// output, so it has to leave its slot first.
		const gpu::SRVPtr none;
		if (m_context)
			m_context->PSSetShaderResources(slot, 1, &none);
	}

	void CTextureD3D11::unbindVS(uint32 slot)
	{
		const gpu::SRVPtr none;
		if (m_context)
			m_context->VSSetShaderResources(slot, 1, &none);
	}
}
