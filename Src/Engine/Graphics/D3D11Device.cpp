/*
 * Chooses the device to draw with and its sample count, and runs the render callbacks. create asks
 * the factory for a back-end, takes it as the hardware device when it is not a software one, and
 * otherwise falls back to software. choose then probes a finished device. A core registers itself
 * when constructed, and Get returns the one registered last, or null once that one is destroyed.
 */
#include "D3D11Core.hpp"
#include <algorithm>
#include "GraphicsLinks.hpp"
#include "../Core/Log.hpp"

namespace tvl
{
	namespace
	{
		D3D11Core* g_core = nullptr;

		const char16_t* FeatureLevelName(uint32 level)
		{
			switch (level)
			{
			case 0xB000: return u"11_0";
			case 0xA100: return u"10_1";
			case 0xA000: return u"10_0";
			default: return u"UNKNOWN";
			}
		}

		// Two attempts, as a first creation may fail for passing reasons.
		std::shared_ptr<gpu::Backend> TwoAttempts(const BackendFactory& factory, bool software)
		{
			for (int attempt = 0; attempt < 2; ++attempt)
			{
				if (auto backend = factory(software))
					return backend;
			}
			return nullptr;
		}

		void LogAdapterSizes(const char16_t* head, const AdapterEntry& a)
		{
			Log(LogLevel::Info, head, a.description, u" (VRAM ", FormatDataSize(int64(a.dedicatedVideoMemory)), u" System ",
				FormatDataSize(int64(a.dedicatedSystemMemory)), u" Shared ", FormatDataSize(int64(a.sharedSystemMemory)), u")");
		}
	}

	// Sorts ascending and then reverses, which turns equal entries round too: sizes A=2, B=4, C=4
	// sort to A, B, C and come out as C, B, A.
	std::vector<AdapterEntry> SortAdapters(std::vector<AdapterEntry> adapters)
	{
		std::stable_sort(adapters.begin(), adapters.end(),
			[](const AdapterEntry& a, const AdapterEntry& b) { return a.dedicatedVideoMemory < b.dedicatedVideoMemory; });
		std::reverse(adapters.begin(), adapters.end());
		return adapters;
	}

	// OpenGL offers one adapter: the renderer of the window's context (the CPU rasteriser's when WARP is asked for,
	// as the software adapter is one of Direct3D's too). Its memory sizes are unknown.
	bool D3D11Device::create(const BackendFactory& factory)
	{
		// Dropped first, so that a failed create leaves device() and context() null rather than
		// giving the old device.
		m_device.reset();
		m_hardware = false;
		Log(LogLevel::Info, u"libepoxy.so.0 をロードしました。");

		const bool warp = graphics::ConfigText(u"D3D11.eDriverType") == u"WARP";
		if (warp)
			Log(LogLevel::Info, u"D3D_DRIVER_TYPE_WARP デバイスの作成を試みます。");

		std::shared_ptr<gpu::Backend> backend = TwoAttempts(factory, warp);
		std::vector<AdapterEntry> adapters;
		if (backend)
			adapters.push_back(AdapterEntry{ Unicode::FromUTF8(backend->rendererName()), 0, 0, 0 });
		adapters = SortAdapters(std::move(adapters));

		Optional<uint32> chosen;
		if (!adapters.empty())
		{
			Log(LogLevel::Info, int32(adapters.size()), u" 個のグラフィックスアダプターを検出しました。");
			for (std::size_t i = 0; i < adapters.size(); ++i)
				LogAdapterSizes(Format(u"[", int32(i), u"] ").c_str(), adapters[i]);
			// The list holds at most one adapter, so an index other than 0 is ignored and the
			// default path below is taken.
			const Optional<uint32> index = graphics::ConfigUInt32(u"D3D11.uAdapterIndex");
			if (index && *index < adapters.size())
			{
				chosen = index;
				Log(LogLevel::Info, u"ユーザによって指定されたグラフィックスアダプター: [", int32(*index), u"]");
			}
		}

		// Settled before the software retry below, which may replace backend. A configured WARP
		// rules hardware out even when the factory returned a hardware back-end.
		const bool hardwareDevice = !warp && backend && !backend->software();
		auto useHardware = [&] {
			m_device = std::make_shared<gpu::Device>(backend);
			m_featureLevel = 0xB000;
			m_hardware = true;
			Log(LogLevel::Info, u"Direct3D 11 driver type: Hardware (feature level: ", FeatureLevelName(m_featureLevel), u")");
			return true;
		};
		if (chosen)
		{
			Log(LogLevel::Info, u"グラフィックスアダプター [", int32(*chosen), u"] のグラフィックスデバイスを作成します。");
			if (hardwareDevice)
				return useHardware();
			Log(LogLevel::Fail, u"グラフィックスアダプター [0] のグラフィックスデバイス作成に失敗しました。");
		}
		Log(LogLevel::Info, u"デフォルトのグラフィックスアダプターのグラフィックスデバイスを作成します。");
		if (hardwareDevice)
			return useHardware();

		// A context that came up on the CPU rasteriser is the software device already.
		if (!backend || !backend->software())
		{
			backend.reset();
			backend = TwoAttempts(factory, true);
		}
		if (!backend)
		{
			Log(LogLevel::Fail, u"D3D11 デバイスの作成に失敗しました。");
			return false;
		}
		m_device = std::make_shared<gpu::Device>(backend);
		m_featureLevel = 0xB000;
		Log(LogLevel::Info, u"Direct3D 11 driver type: WARP (feature level: ", FeatureLevelName(m_featureLevel), u")");
		graphics::ShowMessage(u"GPU が Direct3D 11 に対応していないため、WARP ドライバーでグラフィックスを処理します。アプリケーションの動作が遅くなる場合があります。",
			u"初期化エラー");
		return true;
	}

	void D3D11Multisample::choose(gpu::Device& device, bool hardware)
	{
		const uint32 limit = hardware ? 4 : 1;
		m_count = 1;
		m_quality = 0;
		for (uint32 i = 1; i <= 32; ++i)
		{
			uint32 colorLevels = 0, depthLevels = 0;
			if (!device.CheckMultisampleQualityLevels(gpu::Format::R8G8B8A8_UNORM, i, colorLevels))
				continue;
			// Zero levels must be refused here: depthLevels is unsigned, and depthLevels - 1 below
			// would wrap.
			if (!device.CheckMultisampleQualityLevels(gpu::Format::D24_UNORM_S8_UINT, i, depthLevels) || depthLevels == 0)
				continue;
			if (i <= limit)
			{
				m_count = i;
				// Later passes overwrite earlier ones, so the largest accepted count within the
				// limit wins. With i = 4 and 8 depth levels the quality is 4; with 1 level it is
				// 0.
				m_quality = std::min(i, depthLevels - 1);
			}
		}
		// A result of 3 means that 4 was refused; it drops to 1 even if 2 had been accepted.
		if (m_count == 3 || m_count == 0)
		{
			m_count = 1;
			m_quality = 0;
		}
	}

	bool RenderCallbacks::any() const
	{
		return std::any_of(stages.begin(), stages.end(), [](const Stage& s) { return bool(s.callback); });
	}

	void RenderCallbacks::call(int32 stage) const
	{
		// Calling an empty std::function would throw, so an unset stage is skipped like one out of
		// range.
		if (stage < 0 || stage >= int32(stages.size()) || !stages[stage].callback)
			return;
		stages[stage].callback(stages[stage].argument);
	}

	D3D11Core::D3D11Core()
	{
		g_core = this;
	}

	D3D11Core::~D3D11Core()
	{
		// A core made later has taken the pointer over and must stay registered.
		if (g_core == this)
			g_core = nullptr;
	}

	D3D11Core* D3D11Core::Get()
	{
		return g_core;
	}
}
