#include "WinMain.hpp"
#include "../../Platform/Video/Video.hpp"

int main()
{
	const int result = tvl::WinMain();
	tvl::platform::QuitVideo();
	return result;
}
